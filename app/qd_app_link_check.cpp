// Links the whole of the program's code library, every member of it, into one program: a
// function the library calls but nothing defines fails this link. Run, it does nothing.
int main() { return 0; }
