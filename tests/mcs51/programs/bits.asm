; Bit operations on the bit-addressable RAM (0x20-0x2F) and on SFR bits: set, clear,
; complement, moves through C, the C logic with plain and inverted bits, and the bit jumps.
	.org	0
	mov	sp, #0x50
	mov	0x20, #0
	mov	0x2F, #0xFF
	setb	0x00
	setb	0x07
	setb	0x7F			; bit 7 of 0x2F (already set)
	clr	0x78			; bit 0 of 0x2F
	cpl	0x01
	cpl	0x07
	mov	c, 0x01
	mov	0x10, c			; bit 0 of 0x22
	cpl	c
	mov	0x11, c
	setb	c
	anl	c, 0x07			; bit is 0: C becomes 0
	mov	0x12, c
	setb	c
	anl	c, /0x07		; bit is 0: C stays 1
	mov	0x13, c
	clr	c
	orl	c, 0x00			; bit is 1
	mov	0x14, c
	clr	c
	orl	c, /0x00		; inverted bit is 0: C stays 0
	mov	0x15, c
; SFR bits: ACC, B, P1, PSW
	mov	a, #0
	setb	acc.3
	setb	acc.7
	cpl	acc.0
	mov	b, #0xF0
	clr	b.7
	cpl	b.0
	mov	p1, #0x55
	cpl	p1.0
	setb	p1.1
	clr	p1.6
	mov	c, p1.4
	mov	0x16, c
	setb	f0			; PSW.5
	mov	r7, a
	mov	c, p			; parity of A
	mov	0x17, c
	mov	a, b
	mov	r6, a
	mov	a, p1
	mov	r5, a
; bit jumps
	mov	r4, #0
	jb	0x00, j1
	inc	r4
j1:	jnb	0x01, j2
	inc	r4
j2:	jbc	0x00, j3		; set: cleared and taken
	inc	r4
j3:	jbc	0x00, j4		; now clear: not taken
	inc	r4
j4:	jbc	acc.7, j5
	inc	r4
j5:	mov	r3, a
	clr	f0
	ljmp	stop
	.inc	stop.inc
	.end
