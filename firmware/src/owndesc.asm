; owndesc.asm - test image (test/owndesc.hex): a program as a user of the board might write
; it against the register map, with nothing else of ours. It comes back on the bus as
; 0x1209:0x000E with descriptors of its own and answers one vendor request:
;   0x51 IN  four bytes: wValue (low, high), then "OK"
; and stalls every other one. Not shipped with the program.

	.inc	vexa-regs.inc

	.equ	STACK, 0x5F
	.equ	REQ_ECHO, 0x51
	.equ	VENDOR_IN, 0xC0		; vendor request, device to host, to the device

	.org	0x0000
	ljmp	start

	.org	IDENT_AT
ident:	.byte	"VXFW:OWNDESC", 0

	.org	0x0100
start:	mov	sp, #STACK
	acall	renumerate

main:	mov	dptr, #USBEVT
	movx	a, @dptr
	jnb	acc.0, main		; EV_SETUP
	mov	a, #EV_SETUP
	movx	@dptr, a
	mov	dptr, #SETUPDAT
	movx	a, @dptr		; bmRequestType
	cjne	a, #VENDOR_IN, refuse
	inc	dptr
	movx	a, @dptr		; bRequest
	cjne	a, #REQ_ECHO, refuse
	inc	dptr
	movx	a, @dptr		; wValue, low byte
	mov	r2, a
	inc	dptr
	movx	a, @dptr
	mov	r3, a
	mov	dptr, #EP0BUF
	mov	a, r2
	movx	@dptr, a
	inc	dptr
	mov	a, r3
	movx	@dptr, a
	inc	dptr
	mov	a, #'O'
	movx	@dptr, a
	inc	dptr
	mov	a, #'K'
	movx	@dptr, a
	mov	dptr, #EP0INBC
	mov	a, #4
	movx	@dptr, a		; send the four bytes
	mov	dptr, #EP0CS
	mov	a, #EP0_DONE
	movx	@dptr, a
	sjmp	main

refuse:	mov	dptr, #EP0CS
	mov	a, #EP0_STALL
	movx	@dptr, a
	sjmp	main

	.inc	renumerate.inc

; Device, configuration (one interface, no endpoints), strings 0 to 2.
descriptors:
	.byte	18, 1, 0x00, 0x02, 0xFF, 0xFF, 0xFF, EP0SIZE
	.byte	0x09, 0x12, 0x0E, 0x00, 0x02, 0x00, 1, 2, 0, 1	; 0x1209:0x000E, release 2
	.byte	9, 2, 18, 0, 1, 1, 0, 0x80, 50
	.byte	9, 4, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0
	.byte	4, 3, 0x09, 0x04
	.byte	26, 3, 'V',0, 'a',0, 'r',0, 'n',0, 'e',0, 'l',0, ' ',0, 't',0, 'e',0, 's',0
	.byte	't',0, 's',0
	.byte	30, 3, 'O',0, 'w',0, 'n',0, ' ',0, 'D',0, 'e',0, 's',0, 'c',0, 'r',0, 'i',0
	.byte	'p',0, 't',0, 'o',0, 'r',0

	.end
