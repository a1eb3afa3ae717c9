; The benchmark's program: a checksum and copy loop of the kind a compiler makes, three
; counters deep (about 5 million machine cycles), then the stop address.
	.org	0
	mov	sp, #0x60
	mov	r5, #8
	mov	r2, #0
outer:	mov	r7, #0
middle:	mov	r0, #0x80
	mov	dptr, #0x2000
	mov	r6, #0
inner:	mov	a, @r0
	add	a, r2
	mov	r2, a
	inc	r0
	movx	@dptr, a
	inc	dptr
	djnz	r6, inner
	djnz	r7, middle
	djnz	r5, outer
	ljmp	stop

	.org	0x1FF0
stop:	sjmp	stop
	.end
