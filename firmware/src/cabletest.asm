; cabletest.asm - cable-test firmware (Target/Monitor/fw.bix), one copy in each end of the
; two-ended development cable.
;
; Comes back on the bus as 0x1209:0x0003 with one interface of two bulk pipes, endpoint 2
; OUT and endpoint 2 IN, 64 bytes each. Bytes the host sends to endpoint 2 OUT cross the
; cable's link port to the other end, which hands them to its host on endpoint 2 IN in
; packets of 64. Vendor requests are stalled.

	.inc	vexa-regs.inc

	.equ	STACK, 0x5F
	.equ	PRODUCT_ID, 0x0003	; comes back as 0x1209:0x0003
	.equ	inCount, 0x30		; bytes gathered in EP2INBUF from the link
	.equ	inBusy, 0x31		; 1 while a packet in EP2INBUF waits for the host

	.org	0x0000
	ljmp	start

	.org	IDENT_AT
ident:	.byte	"VXFW:CABLETEST", 0

	.org	0x0100
start:	mov	sp, #STACK
	mov	inCount, #0
	mov	inBusy, #0
	acall	renumerate
	mov	dptr, #EP2OUTBC
	movx	@dptr, a		; accept the first bulk packet

; The loop never waits for the host: a packet for the host waits in EP2INBUF while OUT
; packets keep crossing to the other end, and the link is read on once it has gone.
main:	mov	dptr, #USBEVT
	movx	a, @dptr
	jb	acc.0, setup		; EV_SETUP
	jb	acc.4, inGone		; EV_EP2IN
	jb	acc.7, inGone		; EV_RESET drops the packet
	jb	acc.3, bulkOut		; EV_EP2OUT
	mov	a, inBusy
	jnz	main			; no room for more from the link yet
	mov	dptr, #LINKCS
	movx	a, @dptr
	jb	acc.0, linkIn		; LINK_RXRDY
	sjmp	main

setup:	acall	stallSetup
	sjmp	main

inGone:	mov	a, #(EV_EP2IN | EV_RESET)
	movx	@dptr, a
	mov	inBusy, #0
	sjmp	main

; Sends the OUT packet across the link, byte by byte.
bulkOut:
	mov	a, #EV_EP2OUT
	movx	@dptr, a
	mov	dptr, #EP2OUTBC
	movx	a, @dptr
	jz	outDone
	mov	r5, a
	mov	P2, #(EP2OUTBUF / 256)
	mov	r0, #(EP2OUTBUF & 0xFF)
outByte:
	mov	dptr, #LINKCS
txWait:	movx	a, @dptr
	jnb	acc.1, txWait		; LINK_TXRDY
	inc	dptr			; LINKDAT
	movx	a, @r0
	movx	@dptr, a
	inc	r0
	djnz	r5, outByte
outDone:
	mov	dptr, #EP2OUTBC
	movx	@dptr, a		; accept the next OUT packet
	sjmp	main

; Gathers one byte from the link; a full packet goes to the host.
linkIn:	inc	dptr			; LINKDAT
	movx	a, @dptr
	mov	P2, #(EP2INBUF / 256)
	mov	r1, inCount
	mov	r0, #(EP2INBUF & 0xFF)
	xch	a, r0
	add	a, r1			; r0 = EP2INBUF + inCount, a = the byte
	xch	a, r0
	movx	@r0, a
	inc	inCount
	mov	a, inCount
	cjne	a, #EP2SIZE, main
	mov	dptr, #EP2INBC		; hand the 64 bytes to endpoint 2 IN
	movx	@dptr, a
	mov	inBusy, #1
	mov	inCount, #0
	sjmp	main

; Routines shared with other programs of ours.
	.inc	renumerate.inc
	.inc	stall-setup.inc

; Descriptors: the table of the two bulk pipes, ended by our product name (string 2).
	.inc	bulk-descriptors.inc
	.byte	20, 3, 'C',0, 'a',0, 'b',0, 'l',0, 'e',0, ' ',0, 'T',0, 'e',0, 's',0
	.byte	't',0

	.end
