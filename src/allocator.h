// The allocator's set-up. Every line is a heap block of its own, so a large
// file means millions of small blocks. Where the editor is linked with
// mimalloc, an allocator made for many small blocks, it starts with large
// OS pages for a large file: far fewer page faults while loading, and a
// quick exit. The option must be in force when the allocator starts, which
// is before main; so for a large file the editor starts itself again, at
// once, with the option set in its environment.
#pragma once

// Called first thing in main. May not return: it may start the program
// again from the start, with the same arguments.
void prepare_allocator(char **argv);
