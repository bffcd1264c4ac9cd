#include "app/run.h"

int main() { return quillory::real_main(); }
