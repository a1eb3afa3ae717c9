; Logic, rotates, increments, exchanges and moves in every addressing mode: immediate,
; register in each bank, direct (RAM and SFR), indirect through R0 and R1 (upper RAM too),
; DPTR and P2-paged MOVX, MOVC from both bases, and the compare and jump forms.
	.org	0
	mov	sp, #0x08
	mov	dptr, #0x2000
	mov	a, #0x5A
	mov	r2, #0x0F
	anl	a, r2
	acall	save
	orl	a, #0xC0
	acall	save
	mov	0x40, #0x33
	xrl	a, 0x40
	acall	save
	mov	r0, #0x40
	anl	a, @r0
	acall	save
	mov	a, #0xA5
	orl	0x40, a
	anl	0x40, #0xF7
	xrl	0x40, #0xFF
	mov	a, 0x40
	acall	save
	mov	a, #0x81
	rl	a
	acall	save
	rr	a
	rr	a
	acall	save
	setb	c
	rlc	a
	acall	save
	rrc	a
	rrc	a
	acall	save
	swap	a
	acall	save
	cpl	a
	acall	save
	clr	a
	acall	save
; register banks
	mov	psw, #0x08
	mov	r0, #0x11
	mov	r7, #0x17
	mov	psw, #0x10
	mov	r0, #0x21
	mov	r7, #0x27
	mov	psw, #0x18
	mov	r0, #0x31
	mov	r7, #0x37
	mov	psw, #0
	mov	a, 0x08
	add	a, 0x17
	add	a, 0x10
	add	a, 0x1F
	acall	save
; upper internal RAM is reached only indirectly
	mov	r0, #0x90
	mov	@r0, #0x99
	mov	r1, #0xFF
	mov	a, #0xEE
	mov	@r1, a
	inc	@r1
	dec	@r0
	mov	a, @r0
	acall	save
	mov	a, @r1
	acall	save
; increments and decrements in each form
	mov	a, #0xFF
	inc	a
	mov	r3, #0
	dec	r3
	mov	0x41, #0x7F
	inc	0x41
	dec	0x41
	dec	0x41
	mov	r1, #0x41
	inc	@r1
	inc	@r1
	mov	dptr, #0x20FF
	inc	dptr
	mov	a, dpl
	mov	dptr, #0x2000 + 40
	acall	save
	mov	a, r3
	acall	save
	mov	a, 0x41
	acall	save
; exchanges
	mov	a, #0x12
	mov	r4, #0x34
	xch	a, r4
	acall	save
	mov	0x42, #0x56
	xch	a, 0x42
	acall	save
	mov	r0, #0x42
	mov	a, #0x9A
	xch	a, @r0
	acall	save
	mov	a, #0xBC
	xchd	a, @r0
	acall	save
	mov	a, 0x42
	acall	save
; moves between memories
	mov	0x43, 0x42
	mov	r5, 0x43
	mov	0x44, r5
	mov	r1, #0x45
	mov	@r1, 0x44
	mov	0x46, @r1
	mov	b, 0x46
	mov	a, b
	acall	save
; MOVX through P2 pages and DPTR
	mov	p2, #0x30
	mov	r0, #0x10
	mov	a, #0x77
	movx	@r0, a
	mov	r1, #0x10
	movx	a, @r1
	inc	a
	mov	r1, #0x11
	movx	@r1, a
	mov	dptr, #0x3011
	movx	a, @dptr
	mov	dptr, #0x2000 + 60
	acall	save
; MOVC from DPTR and from PC
	mov	dptr, #table
	mov	a, #3
	movc	a, @a+dptr
	mov	r6, a
	mov	a, #1
	acall	fromPc
	add	a, r6
	mov	dptr, #0x2000 + 64
	acall	save
; JMP @A+DPTR through a jump table
	mov	r7, #0
	mov	a, #4
	mov	dptr, #jumps
	jmp	@a+dptr
jumps:	sjmp	j0
	sjmp	j1
	sjmp	j2
j0:	inc	r7
j1:	inc	r7
j2:	inc	r7
	mov	a, r7
	acall	save
; compares: CJNE in each form sets C as an unsigned less-than
	mov	r2, #0
	mov	a, #0x50
	cjne	a, #0x60, c1
c1:	mov	0x47, psw
	cjne	a, #0x50, c2
	inc	r2
c2:	mov	0x48, #0x40
	cjne	a, 0x48, c3
c3:	mov	0x49, psw
	mov	r0, #0x48
	cjne	@r0, #0x40, c4
	inc	r2
c4:	cjne	@r0, #0x41, c5
c5:	mov	0x4A, psw
	mov	r3, #0xFF
	cjne	r3, #0x00, c6
c6:	mov	0x4B, psw
	mov	a, r2
	acall	save
; DJNZ and the conditional jumps
	mov	r4, #5
	mov	0x4C, #3
	mov	a, #0
dj:	add	a, #2
	djnz	r4, dj
dj2:	inc	a
	djnz	0x4C, dj2
	jz	bad
	jnz	good
bad:	mov	a, #0xEE
good:	acall	save
	clr	c
	jc	bad
	jnc	over
	sjmp	bad
over:	ljmp	distant

fromPc:	movc	a, @a+pc
	ret
	.byte	0xA0, 0xB0

	.inc	save.inc

table:	.byte	1, 2, 4, 8, 16

; in the next 2 KB page: LCALL reaches back
	.org	0x0800
distant:
	mov	a, #0x42
	lcall	save
	ajmp	there
there:	ljmp	stop

	.inc	stop.inc
	.end
