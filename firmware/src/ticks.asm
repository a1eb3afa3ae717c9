; ticks.asm - test image (test/ticks.hex): counts the ticks of timer 0, one a millisecond
; of the chip's time (12,000 machine cycles), and sleeps in idle mode between them. Keeps
; the chip's own identity and answers one vendor request:
;   0x52 IN  four bytes: the tick count since the start, little-endian
; and stalls every other one. A request is seen at the next tick. Not shipped.

	.inc	vexa-regs.inc

	.equ	STACK, 0x5F
	.equ	REQ_TICKS, 0x52
	.equ	VENDOR_IN, 0xC0
	.equ	RELOAD, 65536 - 12000	; timer 0, mode 1: an overflow a millisecond
	.equ	count, 0x30		; 4 bytes, low first

	.org	0x0000
	ljmp	start

	.org	0x000B			; timer 0
	ljmp	tick

	.org	IDENT_AT
ident:	.byte	"VXFW:TICKS", 0

	.org	0x0100
start:	mov	sp, #STACK
	clr	a
	mov	count, a
	mov	count+1, a
	mov	count+2, a
	mov	count+3, a
	mov	TMOD, #0x01
	mov	TH0, #(RELOAD / 256)
	mov	TL0, #(RELOAD & 0xFF)
	setb	TR0
	setb	ET0
	setb	EA

main:	orl	PCON, #1		; idle until the next tick
	mov	dptr, #USBEVT
	movx	a, @dptr
	jnb	acc.0, main		; EV_SETUP
	mov	a, #EV_SETUP
	movx	@dptr, a
	mov	dptr, #SETUPDAT
	movx	a, @dptr		; bmRequestType
	cjne	a, #VENDOR_IN, refuse
	inc	dptr
	movx	a, @dptr		; bRequest
	cjne	a, #REQ_TICKS, refuse
	mov	dptr, #EP0BUF
	clr	EA			; the four bytes of one moment
	mov	r0, #count
	mov	r2, #4
copy:	mov	a, @r0
	movx	@dptr, a
	inc	r0
	inc	dptr
	djnz	r2, copy
	setb	EA
	mov	dptr, #EP0INBC
	mov	a, #4
	movx	@dptr, a
	mov	dptr, #EP0CS
	mov	a, #EP0_DONE
	movx	@dptr, a
	sjmp	main

refuse:	mov	dptr, #EP0CS
	mov	a, #EP0_STALL
	movx	@dptr, a
	sjmp	main

; Timer 0: the next period counts from the reload, and the count goes up.
tick:	mov	TL0, #(RELOAD & 0xFF)
	mov	TH0, #(RELOAD / 256)
	push	psw
	push	acc
	mov	a, count
	add	a, #1
	mov	count, a
	clr	a
	addc	a, count+1
	mov	count+1, a
	clr	a
	addc	a, count+2
	mov	count+2, a
	clr	a
	addc	a, count+3
	mov	count+3, a
	pop	acc
	pop	psw
	reti

	.end
