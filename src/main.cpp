#include "app/run.h"

int main(int argc, char** argv) { return quillory::real_main(argc, argv); }
