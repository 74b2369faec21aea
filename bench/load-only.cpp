// What tokendisk does at the least: load the token library and return.
#include <windows.h>

int main()
{
    LoadLibraryA("QuenCsp11_T820.dll");
    return 0;
}
