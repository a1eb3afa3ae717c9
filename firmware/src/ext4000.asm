; ext4000.asm - test image (test/ext4000.hex) whose code reaches into external memory:
; a start-up part below 0x2000 and a main loop at 0x4000, so a download of it needs the
; loader for the external part. Not shipped with the program.

	.inc	vexa-regs.inc

	.equ	STACK, 0x5F

	.org	0x0000
	ljmp	start

	.org	IDENT_AT
ident:	.byte	"VXFW:EXTTEST", 0

	.org	0x0100
start:	mov	sp, #STACK
	ljmp	extMain

	.org	0x4000
extMain:
	mov	dptr, #pattern
	mov	r7, #16
show:	clr	a
	movc	a, @a+dptr
	mov	P1, a			; walk the pattern out on P1
	inc	dptr
	djnz	r7, show
	sjmp	extMain

pattern:
	.byte	0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80
	.byte	0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01

	.end
