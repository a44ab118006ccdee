/* What makes the inflate code a DLL: the entry point, and the two memory
 * functions that the compiler emits calls to for large copies and clears.
 *
 * The DLL links no C run-time and imports nothing. Its entry point has
 * nothing to set up or tear down: the library keeps no state between calls.
 */
#include <windows.h>

BOOL WINAPI zlib2_entry(HINSTANCE instance, DWORD reason, LPVOID reserved)
{
	(void)instance;
	(void)reason;
	(void)reserved;
	return TRUE;
}

/* `rep movsb` and `rep stosb`: a few bytes each, and fast on every x86 since
 * the Pentium Pro for the large blocks these calls are made for. Written in
 * assembly so that the compiler cannot turn the loop back into a call. */
void* memcpy(void* dest, const void* src, size_t n)
{
	void* d = dest;
	__asm__ volatile("rep movsb" : "+D"(d), "+S"(src), "+c"(n) : : "memory");
	return dest;
}

void* memset(void* dest, int c, size_t n)
{
	void* d = dest;
	__asm__ volatile("rep stosb" : "+D"(d), "+c"(n) : "a"(c) : "memory");
	return dest;
}
