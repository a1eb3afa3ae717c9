; Calls, returns and the stack: nested ACALL and LCALL, PUSH and POP of RAM and SFRs, a
; recursive routine (the stack climbs into upper internal RAM), and POP into SP itself.
	.org	0
	mov	sp, #0x70
	mov	r0, #7
	lcall	fact			; 7! mod 65536 in r6:r7 (high:low)
	mov	0x30, r6
	mov	0x31, r7
	mov	0x32, sp
	push	psw
	push	b
	mov	dptr, #0x1234
	push	dpl
	push	dph
	mov	dptr, #0
	pop	dpl			; crossed: dpl gets 0x12
	pop	dph
	mov	b, #9
	pop	b
	pop	0x33
	mov	a, #0x44
	push	acc
	acall	level1
	pop	0x34
; a deep recursion: each level two bytes of return address and one pushed byte
	mov	sp, #0x60
	mov	r1, #40
	acall	deep
	mov	0x35, sp
	mov	0x36, r2
; POP SP: the value popped wins over the decrement
	mov	0x7A, #0x55
	mov	sp, #0x7A
	pop	sp
	mov	0x37, sp
	mov	sp, #0x70
	ljmp	stop

; r6:r7 = r0! (16 bits), recursively
fact:	mov	a, r0
	jnz	factMore
	mov	r6, #0
	mov	r7, #1
	ret
factMore:
	push	0x00			; r0 of bank 0
	dec	r0
	acall	fact
	pop	0x00
	mov	a, r7			; r6:r7 *= r0
	mov	b, r0
	mul	ab
	mov	r7, a
	mov	r5, b
	mov	a, r6
	mov	b, r0
	mul	ab
	add	a, r5
	mov	r6, a
	ret

level1:	inc	r2
	lcall	level2
	inc	r2
	ret
level2:	inc	r2
	acall	level3
	ret
level3:	inc	r2
	mov	0x38, sp
	ret

deep:	push	0x01
	djnz	r1, deeper
	mov	0x39, sp
	sjmp	deepOut
deeper:	acall	deep
deepOut:
	pop	0x01
	inc	r2
	ret
	.inc	stop.inc
	.end
