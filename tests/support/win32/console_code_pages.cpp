// console_code_pages: prints the code pages of the console it runs in, as
// "code pages: input N, output M". (cmd's chcp shows the input one only; a
// program that changes its console's output code page changes the other.)
#include <windows.h>

#include <cstdio>

int main()
{
    std::printf("code pages: input %u, output %u\n", GetConsoleCP(), GetConsoleOutputCP());
    return GetConsoleOutputCP() == 0 ? 1 : 0;
}
