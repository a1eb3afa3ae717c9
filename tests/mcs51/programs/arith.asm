; ADD, ADDC, SUBB and DA over a grid of operands, both carries; MUL and DIV over the same
; grid. After each operation A and PSW go to external memory from 0x2000.
	.org	0
	mov	sp, #0x60
	mov	dptr, #0x2000
	mov	r6, #0			; left operand
outer:	mov	r7, #0			; right operand
inner:	clr	c
	mov	a, r6
	add	a, r7
	acall	save
	da	a
	acall	save
	setb	c
	mov	a, r6
	addc	a, r7
	acall	save
	da	a
	acall	save
	clr	c
	mov	a, r6
	addc	a, r7
	acall	save
	clr	c
	mov	a, r6
	subb	a, r7
	acall	save
	setb	c
	mov	a, r6
	subb	a, r7
	acall	save
	mov	a, r6
	mov	b, r7
	mul	ab
	acall	save
	mov	a, b
	movx	@dptr, a
	inc	dptr
	mov	a, r6
	mov	b, r7
	setb	c
	div	ab
	acall	save
	mov	a, b
	movx	@dptr, a
	inc	dptr
	mov	a, r7			; next right operand: steps of 13 wrap round
	add	a, #13
	mov	r7, a
	jnc	inner
	mov	a, r6
	add	a, #13
	mov	r6, a
	jnc	outer
	; immediate, direct and indirect forms with the flags kept as they came
	mov	0x30, #0x7F
	mov	r0, #0x30
	mov	a, #0x01
	add	a, 0x30
	acall	save
	addc	a, @r0
	acall	save
	subb	a, #0x80
	acall	save
	subb	a, @r0
	acall	save
	addc	a, #0xFF
	acall	save
	ljmp	stop

	.inc	save.inc

	.inc	stop.inc
	.end
