/* A small firmware for the symbol readers: globals in internal and external RAM, a file
   static, an array, a struct, and a function whose parameter the compiler keeps in registers. */
#include <stdint.h>

__xdata uint8_t counter;
static uint16_t total;
uint8_t table[4];

struct pair {
    uint8_t a;
    uint16_t b;
};
struct pair last;

uint16_t add(uint16_t x, uint8_t y)
{
    uint16_t sum = x + y;
    sum = sum * 3;
    return sum;
}

void main(void)
{
    uint8_t i;
    for (i = 0; i < 4; i++) {
        table[i] = i;
        total = add(total, i);
    }
    counter++;
    last.a = 1;
    last.b = total;
    while (1)
        ;
}
