// hxlink: the NDI|HX sender.
#include <cstdio>

int main() {
  printf("hxlink: NDI|HX sender, not built yet\n");
  return 0;
}
