; The interrupt system: vectors of INT0, timer 0, INT1, timer 1 and the serial port, both
; edges of external interrupts from port 3 and from software, the two priority levels (a
; high one nests inside a low one, a low one waits for RETI), and timer 0 in mode 2 paced
; by interrupts.
	.org	0
	ljmp	start
	.org	0x03
	ljmp	ext0
	.org	0x0B
	ljmp	timer0
	.org	0x13
	ljmp	ext1
	.org	0x1B
	ljmp	timer1
	.org	0x23
	ljmp	serial

	.equ	count0, 0x30		; timer 0 interrupts
	.equ	countX0, 0x31		; INT0
	.equ	countX1, 0x32		; INT1
	.equ	count1, 0x33		; timer 1
	.equ	countS, 0x34		; serial
	.equ	inLow, 0x35		; 1 while the timer 0 handler runs
	.equ	nested, 0x36		; what the timer 1 handler saw of inLow
	.equ	order, 0x37		; next free byte of the order log
	.equ	spin, 0x38		; turns the timer 0 handler waits
	.equ	LOG, 0x40

	.org	0x0100
start:	mov	sp, #0x70
	mov	order, #LOG
	mov	spin, #1
; timer 0 in mode 2, low priority: five interrupts, then stop it
	mov	tmod, #0x02
	mov	th0, #0xC0
	mov	tl0, #0xC0
	mov	ie, #0x82		; EA, ET0
	setb	tr0
wait0:	mov	a, count0
	clr	c
	subb	a, #5
	jc	wait0
	clr	tr0
	mov	0x50, tl0
; edges: INT0 from P3.2, INT1 from software
	mov	tcon, #0x05		; both edge-triggered
	mov	ie, #0x85		; EA, EX0, EX1
	clr	p3.2
	nop
	setb	p3.2
	setb	ie1
	nop
	nop
; serial: a flag set by the program
	setb	es
	setb	ti
	nop
	nop
; priorities: timer 1 high, timer 0 low; timer 0's handler runs long enough for timer 1
; to overflow inside it
	mov	ie, #0
	mov	tmod, #0x11
	mov	th0, #0xFF
	mov	tl0, #0xF0
	mov	th1, #0xFF
	mov	tl1, #0xE0
	mov	spin, #20
	mov	ip, #0x08		; PT1
	mov	ie, #0x8A		; EA, ET0, ET1
	setb	tr0
	setb	tr1
waitN:	mov	a, count1
	jz	waitN
	clr	tr0
	clr	tr1
; a low request during a low handler waits for its RETI
	mov	ip, #0
	mov	ie, #0x86		; EA, ET0, EX1
	setb	tf0
	nop
	nop
	mov	ie, #0
	mov	tcon, #0
	ljmp	stop

; Each handler notes its letter in the order log.
note:	xch	a, r0		; r0 = the letter
	push	acc		; the caller's r0
	mov	a, r0
	mov	r0, order
	mov	@r0, a
	inc	order
	pop	acc
	mov	r0, a
	ret

timer0:	push	acc
	push	psw
	mov	psw, #0x08		; bank 1
	mov	inLow, #1
	inc	count0
	mov	a, #'T'
	acall	note
	mov	a, count0
	cjne	a, #6, t0Short
	setb	ie1			; INT1, also low: must wait
t0Short:
	mov	r7, spin
t0Spin:	djnz	r7, t0Spin
	mov	inLow, #0
	pop	psw
	pop	acc
	reti

timer1:	push	acc
	push	psw
	mov	psw, #0x10		; bank 2
	mov	nested, inLow
	inc	count1
	mov	a, #'H'
	acall	note
	clr	tr1
	pop	psw
	pop	acc
	reti

ext0:	push	acc
	inc	countX0
	mov	a, #'0'
	acall	note
	pop	acc
	reti

ext1:	push	acc
	inc	countX1
	mov	a, #'1'
	acall	note
	pop	acc
	reti

serial:	push	acc
	clr	ti
	inc	countS
	mov	a, #'S'
	acall	note
	pop	acc
	reti
	.inc	stop.inc
	.end
