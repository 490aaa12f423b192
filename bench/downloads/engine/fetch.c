// libcurl fetch of a URL into a file, with a cookie header (as the UI process would pass the
// web view's cookies). Usage: fetch <url> <dest> [cookie]
#include <curl/curl.h>
#include <stdio.h>
#include <time.h>
static double now(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec + t.tv_nsec / 1e9;
}
int main(int c, char** v) {
  FILE* f = fopen(v[2], "wb");
  CURL* h = curl_easy_init();
  curl_easy_setopt(h, CURLOPT_URL, v[1]);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, f);
  if (c > 3) curl_easy_setopt(h, CURLOPT_COOKIE, v[3]);
  curl_easy_setopt(h, CURLOPT_BUFFERSIZE, 512L * 1024);
  double t0 = now();
  CURLcode r = curl_easy_perform(h);
  fclose(f);
  printf("finished %.3f s rc=%d\n", now() - t0, r);
  return r;
}
