; loader.asm - the loader firmware (ExtLoad.bix, also shipped as extload.bix).
;
; The host downloads this raw image at code address 0 and releases the 8051. The chip keeps
; answering standard requests itself (USBCTL.RENUM stays clear); the loader serves three
; vendor requests on endpoint 0 and stalls every other one:
;   0xA2 OUT  write the data stage into the boot EEPROM from the address in wValue
;   0xA2 IN   read wLength bytes of the boot EEPROM from the address in wValue
;   0xA3 OUT  write the data stage into external memory from wValue (0x2000 and up,
;             ending by 0xFFFF)
; wIndex carries nothing for the loader.

	.inc	vexa-regs.inc

	.equ	REQ_EEPROM, 0xA2
	.equ	REQ_XMEM,   0xA3
	.equ	XMEM_LOWEST_PAGE, 0x20	; below 0x2000 lies the loader's own code

; Internal RAM
	.equ	reqAddrL, 0x30		; wValue: EEPROM or memory address of the next byte
	.equ	reqAddrH, 0x31
	.equ	reqLenL,  0x32		; bytes of the data stage still to come
	.equ	reqLenH,  0x33
	.equ	pktLen,   0x34		; bytes in the current endpoint 0 packet
	.equ	STACK,    0x5F

	.org	0x0000
	ljmp	start

	.org	IDENT_AT
ident:	.byte	"VXFW:LOADER", 0

	.org	0x0100
start:	mov	sp, #STACK
	acall	keepIdentity

main:	mov	dptr, #USBEVT
	movx	a, @dptr
	jnb	acc.0, main		; EV_SETUP
	mov	a, #EV_SETUP
	movx	@dptr, a
	acall	dispatch
	sjmp	main

; Reads the setup packet and runs the request it names.
dispatch:
	mov	dptr, #SETUPDAT
	movx	a, @dptr		; bmRequestType
	mov	r7, a
	anl	a, #0x60
	cjne	a, #0x40, stall		; vendor requests only
	inc	dptr
	movx	a, @dptr		; bRequest
	mov	r6, a
	inc	dptr
	movx	a, @dptr		; wValue
	mov	reqAddrL, a
	inc	dptr
	movx	a, @dptr
	mov	reqAddrH, a
	inc	dptr			; wIndex is skipped
	inc	dptr
	inc	dptr
	movx	a, @dptr		; wLength
	mov	reqLenL, a
	inc	dptr
	movx	a, @dptr
	mov	reqLenH, a
	mov	a, r6
	cjne	a, #REQ_EEPROM, notEeprom
	mov	a, r7
	jnb	acc.7, toEeWrite
	ljmp	eepromRead
toEeWrite:
	ljmp	eepromWrite
notEeprom:
	cjne	a, #REQ_XMEM, stall
	mov	a, r7
	jb	acc.7, stall		; external memory is written only
	mov	a, reqAddrH
	clr	c
	subb	a, #XMEM_LOWEST_PAGE
	jc	stall
	mov	a, reqAddrL		; the data must end by 0xFFFF: past it the
	add	a, reqLenL		; address would wrap into this code
	mov	r5, a
	mov	a, reqAddrH
	addc	a, reqLenH
	jnc	xmemFits
	orl	a, r5
	jnz	stall
xmemFits:
	ljmp	xmemWrite

stall:	mov	dptr, #EP0CS
	mov	a, #EP0_STALL
	movx	@dptr, a
	ret

ackStatus:
	mov	dptr, #EP0CS
	mov	a, #EP0_DONE
	movx	@dptr, a
	ret

; Waits for the next OUT packet of the data stage and points r0 (P2 selecting the page) at
; its first byte in EP0BUF. Returns its byte count in a (also in pktLen and r5), or 0 when
; the data stage is complete.
outPacket:
	mov	a, reqLenL
	orl	a, reqLenH
	jz	outNone
	mov	dptr, #EP0OUTBC
	movx	@dptr, a		; accept the next packet
	mov	dptr, #USBEVT
outWait:
	movx	a, @dptr
	jnb	acc.1, outWait		; EV_EP0OUT
	mov	a, #EV_EP0OUT
	movx	@dptr, a
	mov	dptr, #EP0OUTBC
	movx	a, @dptr
	mov	pktLen, a
	mov	r5, a
	mov	P2, #(EP0BUF / 256)
	mov	r0, #(EP0BUF & 0xFF)
outNone:
	ret

; reqLen -= pktLen. Returns a = 0 when nothing is left.
consume:
	clr	c
	mov	a, reqLenL
	subb	a, pktLen
	mov	reqLenL, a
	mov	a, reqLenH
	subb	a, #0
	mov	reqLenH, a
	orl	a, reqLenL
	ret

; reqLen -= 1. Returns a = 0 when that was the last byte.
decLen:	mov	a, reqLenL
	jnz	decLow
	dec	reqLenH
decLow:	dec	reqLenL
	mov	a, reqLenL
	orl	a, reqLenH
	ret

; ---- 0xA3 OUT: external memory -------------------------------------------------------
xmemWrite:
	acall	outPacket
	jz	xmemDone
	mov	dpl, reqAddrL
	mov	dph, reqAddrH
xmemCopy:
	movx	a, @r0
	movx	@dptr, a
	inc	r0
	inc	dptr
	djnz	r5, xmemCopy
	mov	reqAddrL, dpl
	mov	reqAddrH, dph
	acall	consume
	jnz	xmemWrite
xmemDone:
	ljmp	ackStatus

; ---- I2C -----------------------------------------------------------------------------
; i2cStart sends a start condition and then the byte in a; i2cSend sends the byte in a.
; Both return C set when the peer did not acknowledge.
i2cStart:
	mov	r4, a
	mov	dptr, #I2CCS
	mov	a, #I2C_START
	movx	@dptr, a
	mov	a, r4
i2cSend:
	mov	dptr, #I2CDAT
	movx	@dptr, a
	mov	dptr, #I2CCS
i2cWait:
	movx	a, @dptr
	jnb	acc.0, i2cWait		; I2C_DONE
	mov	c, acc.1		; I2C_ACK
	cpl	c
	ret

i2cStop:
	mov	dptr, #I2CCS
	mov	a, #I2C_STOP
	movx	@dptr, a
	ret

; Start, write control byte and the 16-bit address in reqAddr. C set on failure.
eeAddress:
	mov	a, #EE_WRITE
	acall	i2cStart
	jc	eeAddrEnd
	mov	a, reqAddrH
	acall	i2cSend
	jc	eeAddrEnd
	mov	a, reqAddrL
	acall	i2cSend
eeAddrEnd:
	ret

; Ends a page write and waits until the EEPROM acknowledges again (its write cycle is
; over), at most 65536 tries: on a fast bus 256 tries pass well within one write cycle.
; C set when it never answers.
eeCommit:
	acall	i2cStop
	mov	r3, #0
	mov	r2, #0
eePoll:	mov	a, #EE_WRITE
	acall	i2cStart
	jnc	eeReady
	djnz	r3, eePoll
	djnz	r2, eePoll
eeReady:
	ljmp	i2cStop			; keeps C

; ---- 0xA2 OUT: EEPROM write, in page-sized bursts -------------------------------------
eepromWrite:
	acall	outPacket
	jz	eeWriteDone
eeBurst:
	acall	eeAddress
	jc	eeFail
eeByte:	movx	a, @r0
	acall	i2cSend
	jc	eeFail
	inc	r0
	inc	reqAddrL
	mov	a, reqAddrL
	jnz	eeNoCarry
	inc	reqAddrH
eeNoCarry:
	djnz	r5, eeNextByte
	acall	eeCommit		; end of the packet
	jc	eeFail
	acall	consume
	jnz	eepromWrite
eeWriteDone:
	ljmp	ackStatus
eeNextByte:
	anl	a, #(EE_PAGE - 1)	; a holds the low address byte
	jnz	eeByte
	acall	eeCommit		; a page boundary ends the burst
	jc	eeFail
	sjmp	eeBurst
eeFail:	acall	i2cStop
	ljmp	stall

; ---- 0xA2 IN: EEPROM read --------------------------------------------------------------
eepromRead:
	acall	eeAddress
	jc	eeFail
	mov	a, #EE_READ
	acall	i2cStart
	jc	eeFail
inPacket:
	mov	a, reqLenL
	orl	a, reqLenH
	jz	inDone
	mov	a, reqLenH		; this packet: the rest, at most EP0SIZE bytes
	jnz	inFull
	mov	a, reqLenL
	cjne	a, #EP0SIZE, inCmp
inCmp:	jc	inSize
inFull:	mov	a, #EP0SIZE
inSize:	mov	pktLen, a
	mov	r5, a
	mov	P2, #(EP0BUF / 256)
	mov	r0, #(EP0BUF & 0xFF)
inByte:	acall	decLen
	mov	dptr, #I2CCS
	jnz	inMore
	mov	a, #(I2C_READ | I2C_LASTRD)	; the request's last byte: no acknowledge
	sjmp	inGo
inMore:	mov	a, #I2C_READ
inGo:	movx	@dptr, a
inWait:	movx	a, @dptr
	jnb	acc.0, inWait		; I2C_DONE
	mov	dptr, #I2CDAT
	movx	a, @dptr
	movx	@r0, a
	inc	r0
	djnz	r5, inByte
	mov	dptr, #EP0INBC
	mov	a, pktLen
	movx	@dptr, a		; send the packet
	mov	dptr, #USBEVT
inSent:	movx	a, @dptr
	jnb	acc.2, inSent		; EV_EP0IN
	mov	a, #EV_EP0IN
	movx	@dptr, a
	sjmp	inPacket
inDone:	acall	i2cStop
	ljmp	ackStatus

; Routines shared with other programs of ours.
	.inc	keep-identity.inc

	.end
