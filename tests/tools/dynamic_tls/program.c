/* Loads module.c's library, lets a few threads touch its thread-local block and stay alive, then
   exits, so that LeakSanitizer's tracer walks each live thread's dynamic TLS at the exit. */
#include <dlfcn.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>

static char *(*touch)(void);
static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t changed = PTHREAD_COND_INITIALIZER;
static int ready;

static void *run(void *unused) {
  (void)unused;
  touch();
  pthread_mutex_lock(&lock);
  ready++;
  pthread_cond_broadcast(&changed);
  for (;;) pthread_cond_wait(&changed, &lock);
  return NULL;
}

int main(int argc, char **argv) {
  void *library = dlopen(argv[1], RTLD_NOW);
  if (!library) {
    fprintf(stderr, "%s\n", dlerror());
    return 2;
  }
  touch = (char *(*)(void))dlsym(library, "touch");
  int threads = atoi(argv[2]);
  for (int i = 0; i < threads; i++) {
    pthread_t thread;
    pthread_create(&thread, NULL, run, NULL);
  }
  pthread_mutex_lock(&lock);
  while (ready < threads) pthread_cond_wait(&changed, &lock);
  pthread_mutex_unlock(&lock);
  puts("threads ready");
  return 0;
}
