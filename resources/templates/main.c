#include <kor500.h>

void main(void)
{
	ClrScr();
	printf("Hello world...");
	ShowScr();
	while (1);
}
