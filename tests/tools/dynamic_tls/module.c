/* A library with thread-local storage, loaded with dlopen: each thread that touches it gets a
   block of dynamic TLS, allocated by the C library through the sanitizer's malloc. */
__thread char block[40];

char *touch(void) {
  block[0] = 1;
  return block;
}
