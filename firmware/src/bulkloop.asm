; bulkloop.asm - bulk loopback firmware (bulkloop/bulkloop.hex).
;
; Comes back on the bus as 0x1209:0x0004 with one interface of two bulk pipes, endpoint 2
; OUT and endpoint 2 IN, 64 bytes each. Every packet the host sends to endpoint 2 OUT is
; returned unchanged on endpoint 2 IN. Vendor requests are stalled.

	.inc	vexa-regs.inc

	.equ	STACK, 0x5F
	.equ	PRODUCT_ID, 0x0004	; comes back as 0x1209:0x0004

	.org	0x0000
	ljmp	start

	.org	IDENT_AT
ident:	.byte	"VXFW:BULKLOOP", 0

	.org	0x0100
start:	mov	sp, #STACK
	acall	renumerate
	mov	dptr, #EP2OUTBC
	movx	@dptr, a		; accept the first bulk packet

main:	mov	dptr, #USBEVT
	movx	a, @dptr
	jb	acc.0, setup		; EV_SETUP
	jb	acc.3, bulkOut		; EV_EP2OUT
	sjmp	main

setup:	acall	stallSetup
	sjmp	main

; Copies the OUT packet into the IN buffer and sends it back.
bulkOut:
	mov	a, #EV_EP2OUT
	movx	@dptr, a
	mov	dptr, #EP2OUTBC
	movx	a, @dptr
	mov	r6, a			; bytes received
	jz	sendBack		; a zero-length packet goes back as one
	mov	r5, a
	mov	P2, #(EP2OUTBUF / 256)
	mov	r0, #(EP2OUTBUF & 0xFF)
	mov	r1, #(EP2INBUF & 0xFF)	; same page as EP2OUTBUF
copy:	movx	a, @r0
	movx	@r1, a
	inc	r0
	inc	r1
	djnz	r5, copy
sendBack:
	mov	a, r6
	acall	sendEp2In		; send it
	mov	dptr, #EP2OUTBC
	movx	@dptr, a		; accept the next OUT packet
	sjmp	main

; Routines shared with other programs of ours.
	.inc	renumerate.inc
	.inc	stall-setup.inc
	.inc	bulk-in.inc

; Descriptors: the table of the two bulk pipes, ended by our product name (string 2).
	.inc	bulk-descriptors.inc
	.byte	18, 3, 'B',0, 'u',0, 'l',0, 'k',0, 'l',0, 'o',0, 'o',0, 'p',0

	.end
