// ptzd: the camera application.
#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "app/app_context.h"
#include "app/host_programs.h"
#include "app/main_thread.h"
#include "app/startup.h"
#include "platform/host/ptz_root.h"
#include "platform/host/ptz_thread.h"
#include "ui/ui_app.h"

namespace {
// Pins the process to its CPU (CPU 1 unless the host chooses another).
// Without that CPU (or when the set is refused) the process runs unpinned.
// -1 when the set cannot be read back.
int PinToCpu(int processors) {
  const int pin = PtzPinCpu();
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(pin, &set);
  if (sched_setaffinity(0, sizeof set, &set) != 0) {
    printf("Set CPU affinity failue, ERROR:%s\n", strerror(errno));
    printf("WARNING: CPU %d is not available, running unpinned\n", pin);
  }
  usleep(1000);
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) {
    printf("get CPU affinity failue, ERROR:%s\n", strerror(errno));
    return -1;
  }
  for (int cpu = 0; cpu < processors && cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &set)) printf("this process %d of running processor: %d\n", getpid(), cpu);
  }
  return 0;
}
}  // namespace

int main(int argc, char** argv) {
  PrepareExitSignals();
  setvbuf(stdout, nullptr, _IOLBF, 0);
  // One camera at a time: a second one would take the running camera's
  // message queues, serial ports and remote, so it ends here instead.
  if (PtzClaimRoot() != 0) return 1;
  int processors = static_cast<int>(sysconf(_SC_NPROCESSORS_CONF));
  printf("this system has %d processor(s)\n", processors);
  if (PinToCpu(processors) != 0) return -1;
  if (argc < 2) {
    printf("Param Less : Pls input Device Type \n");
    return -1;
  }
  const char* startLine = nullptr;
  int deviceType = ParseDeviceType(argv[1], &startLine);
  if (startLine != nullptr) printf("%s\n", startLine);
  if (deviceType == DEVICE_TYPE_PIM) g_bDeviceType4 = 1;

  g_pAppContext = new (std::nothrow) CAppContext();
  if (g_pAppContext == nullptr) return 1;
  if (InitExitHandling(g_pAppContext) != 0) printf("WARNING: exit handler not installed\n");
  g_pAppContext->s32DeviceType = deviceType;
  g_pAppContext->s32CustomerVariant = kCustomerVariant;
  g_pAppContext->s32NdiEnabled = 1;

  RegisterHostPrograms();
  // The toolkit's queues are keyed from the camera's own folder, so a ptzd
  // restarted after a kill removes the queues the killed one left.
  ui_app_set_queue_path("/mnt/app");
  InitSystem(g_pAppContext);
  MainThread(g_pAppContext);
}
