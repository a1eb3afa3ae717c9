; tolvane.asm - boot program of the sample EEPROM image tolvane.bix, a small tone
; generator: it plays a 4096-sample waveform from external memory 0x2000 on an R-2R
; converter wired to P1. scripts/make-boot-image wraps the assembled code and the waveform
; into the boot image; see firmware/README.md for its layout.
;
; Comes back on the bus as 0x1209:0x0005 with a serial number string. That string must
; stay at code address 0x0152: with the image's 12-byte lead-in its text then starts at
; EEPROM offset 352, where programming fills in fresh serial digits.

	.inc	vexa-regs.inc

	.equ	STACK, 0x5F
	.equ	WAVE, 0x2000		; 4096 samples, loaded by the boot ROM
	.equ	WAVE_END_PAGE, 0x30
	.equ	PACE, 23		; loop turns per sample

	.org	0x0000
	ljmp	start

	.org	IDENT_AT
ident:	.byte	"VXFW:TOLVANE", 0

; Descriptor table: device, configuration, then strings 0 to 3 back to back, placed so
; that the serial string meets its fixed address (70 bytes before it).
	.org	0x010C
descriptors:
	.byte	18, 1, 0x00, 0x02, 0xFF, 0xFF, 0xFF, EP0SIZE	; device, USB 2.0, vendor class
	.byte	0x09, 0x12, 0x05, 0x00		; 0x1209:0x0005
	.byte	0x01, 0x00, 1, 2, 3, 1		; release 1, strings 1, 2 and serial 3
	.byte	9, 2, 18, 0, 1, 1, 0, 0x80, 50	; configuration 1, bus powered, 100 mA
	.byte	9, 4, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0	; interface 0, no endpoints
	.byte	4, 3, 0x09, 0x04		; string 0: English (US)
	.byte	14, 3, 'C',0, 'o',0, 'r',0, 'v',0, 'i',0, 'd',0
	.byte	16, 3, 'T',0, 'o',0, 'l',0, 'v',0, 'a',0, 'n',0, 'e',0

	.org	0x0152
serial:	.byte	26, 3
	.byte	'1',0, '0',0		; the marker programming looks for
	.byte	'0',0, '0',0, '0',0, '0',0, '0',0, '0',0, '0',0, '0',0, '0',0, '0',0

	.org	0x0170
start:	mov	sp, #STACK
	acall	renumerate
	mov	dptr, #WAVE
	mov	r6, #PACE

main:	mov	r2, dpl			; keep the sample pointer
	mov	r3, dph
	mov	dptr, #USBEVT
	movx	a, @dptr
	jnb	acc.0, play		; EV_SETUP
	acall	stallSetup
play:	mov	dpl, r2
	mov	dph, r3
	djnz	r6, main
	mov	r6, #PACE
	movx	a, @dptr
	mov	P1, a			; next sample
	inc	dptr
	mov	a, dph
	cjne	a, #WAVE_END_PAGE, main
	mov	dptr, #WAVE		; once round the period
	sjmp	main

; Routines shared with other programs of ours.
	.inc	renumerate.inc
	.inc	stall-setup.inc

	.end
