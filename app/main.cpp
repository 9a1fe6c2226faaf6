// ptzd: the camera application.
#include <cstdio>

int main(int argc, char** argv) {
  printf("ptzd: camera application, device type %s\n", argc > 1 ? argv[1] : "ca_qne");
  printf("ptzd: start-up sequence not built yet\n");
  fflush(stdout);
  return 0;
}
