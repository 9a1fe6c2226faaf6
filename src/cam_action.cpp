// The action system (cam_action.h): the pool "actmp", the running list, the
// 40 ms poll and the replies of actions.
#include "src/cam_action.h"

#include <string.h>

#include "src/cam_context.h"
#include "src/cam_interface.h"
#include "src/cam_switch.h"
#include "src/motion_target.h"
#include "src/preset_tour.h"
#include "ui/ui_log.h"
#include "ui/ui_mempool.h"
#include "ui/ui_timer.h"

namespace {

#define ACTION_POOL_BLOCKS 10

// Axis group of each kind.
const uint8_t kKindGroup[16] = {1, 2, 3, 4, 7, 8, 1, 2, 3, 4, 7, 8, 12, 7, 3, 7};

ui_mempool* g_pool;
ui_timer* g_poll_timer;
cam_action* g_running;

void Send(cam_action* a, int16_t code) {
  if (!a->has_origin) return;
  a->reply.code = code;
  cam_msg_send(&a->reply);
}

void SendError(cam_action* a, uint8_t error) {
  if (!a->has_origin) return;
  a->reply.payload[0] = error;
  Send(a, CAM_MSG_ERROR);
}

void ReleaseSocket(cam_action* a) {
  if (a->has_origin) cam_interface_socket_free(a->reply.origin, a->reply.socket);
}

void Unlink(cam_action* a) {
  for (cam_action** p = &g_running; *p != nullptr; p = &(*p)->link) {
    if (*p == a) {
      *p = a->link;
      a->link = nullptr;
      return;
    }
  }
}

bool Running(const cam_action* a) {
  for (cam_action* r = g_running; r != nullptr; r = r->link)
    if (r == a) return true;
  return false;
}

// Aborts, one at a time from the head, every running action that match
// picks; the list is walked again after each abort, so no freed block is
// followed.  The number aborted.
template <typename Match>
int AbortWhere(Match match, cam_action* by) {
  int count = 0;
  for (;;) {
    cam_action* a = g_running;
    while (a != nullptr && !match(a)) a = a->link;
    if (a == nullptr) return count;
    action_abort(a, by);
    ++count;
  }
}

// Polls between two tries of a conf.ini write that failed: about a second.
constexpr unsigned kSettingsRetryPolls = 25;
unsigned g_polls;

void PollTimer(ui_timer*, void*) {
  action_poll();
  cam_preset_tour_resume();
  // Settings whose write failed (disk full) are written again once it can
  // be done, as the parameter block is.
  if (++g_polls % kSettingsRetryPolls == 0) option_set_flush(&cam_get_context()->options);
}

}  // namespace

int action_system_init(void) {
  g_running = nullptr;
  if (g_pool != nullptr) ui_mempool_delete(g_pool);
  g_pool = ui_mempool_create("actmp", ACTION_POOL_BLOCKS, CAM_ACTION_BLOCK_SIZE);
  if (g_pool == nullptr) return -1;
  if (g_poll_timer == nullptr) g_poll_timer = ui_timer_create(2, UI_KTIMER_PERIODIC, PollTimer, nullptr);
  if (g_poll_timer == nullptr) return -1;
  ui_timer_start(g_poll_timer);
  return 0;
}

int action_system_exit(void) {
  if (g_poll_timer != nullptr) {
    ui_timer_destroy(g_poll_timer);
    g_poll_timer = nullptr;
  }
  // Blocks still listed go with the pool.
  g_running = nullptr;
  if (g_pool != nullptr) {
    ui_mempool_delete(g_pool);
    g_pool = nullptr;
  }
  return 0;
}

cam_action* action_new(int kind, int abort_mask, const cam_target_ops* ops, const cam_msg* origin) {
  void* block = g_pool != nullptr ? ui_mempool_alloc(g_pool) : nullptr;
  if (block == nullptr) {
    UI_LOG_VERBOSE("ERROR: Action System No Memery!\n");
    return nullptr;
  }
  memset(block, 0, CAM_ACTION_BLOCK_SIZE);
  cam_action* a = static_cast<cam_action*>(block);
  action_init(a, kind, abort_mask, ops, origin);
  return a;
}

int action_init(cam_action* action, int kind, int abort_mask, const cam_target_ops* ops, const cam_msg* origin) {
  memset(action, 0, sizeof(*action));
  action->kind = static_cast<uint8_t>(kind & 15);
  action->group = kKindGroup[action->kind];
  action->abort_mask = static_cast<uint8_t>(abort_mask);
  action->ops = ops;
  if (origin != nullptr && origin->origin != nullptr) {
    cam_interface_msg_init(origin->origin, &action->reply, origin);
    action->has_origin = 1;
  } else {
    action->reply.code = CAM_MSG_NONE;
  }
  return 0;
}

void action_free(cam_action* action) {
  if (action != nullptr) ui_mempool_free(action);
}

int action_start(cam_action* action) {
  // Step 1: the running actions this one conflicts with.  They go first, so
  // that a newer move takes over the socket of the move it replaces.
  AbortWhere([&](cam_action* a) { return (a->group & action->abort_mask) != 0; }, action);
  // Step 2: a command socket for the answers.
  if (action->has_origin) {
    int socket = cam_interface_socket_alloc(action->reply.origin);
    if (socket == 0) {
      SendError(action, CAM_ERR_BUFFER_FULL);
      return -1;
    }
    action->reply.socket = static_cast<uint8_t>(socket);
  }
  // Steps 3 and 4.
  int ret = action->ops->startup(action);
  if (ret != 0) {
    SendError(action, CAM_ERR_NOT_EXECUTABLE);
    ReleaseSocket(action);
    return ret;
  }
  action->link = nullptr;
  cam_action** tail = &g_running;
  while (*tail != nullptr) tail = &(*tail)->link;
  *tail = action;
  Send(action, CAM_MSG_ACK);
  return 0;
}

int action_abort(cam_action* action, cam_action* by) {
  Unlink(action);
  action->ops->abort(action, by);
  Send(action, CAM_MSG_ABORTED);
  ReleaseSocket(action);
  action_free(action);
  return 0;
}

int action_abort_all(void) {
  AbortWhere([](cam_action*) { return true; }, nullptr);
  return 0;
}

int action_abort_group(int mask) {
  return AbortWhere([&](cam_action* a) { return (a->group & mask) != 0; }, nullptr) > 0 ? 0 : -1;
}

int action_abort_pan(void) { return action_abort_group(CAM_GROUP_PAN); }
int action_abort_tilt(void) { return action_abort_group(CAM_GROUP_TILT); }
int action_abort_zoom(void) { return action_abort_group(CAM_GROUP_ZOOM); }
int action_abort_focus(void) { return action_abort_group(CAM_GROUP_FOCUS); }
int action_abort_pt(void) { return action_abort_group(CAM_GROUP_PAN | CAM_GROUP_TILT); }
int action_abort_ptz(void) { return action_abort_group(CAM_GROUP_PAN | CAM_GROUP_TILT | CAM_GROUP_ZOOM); }

int action_abort_kind(int kind) {
  AbortWhere([&](cam_action* a) { return a->kind == kind; }, nullptr);
  return 0;
}

cam_action* action_find_kind(int kind) {
  for (cam_action* a = g_running; a != nullptr; a = a->link)
    if (a->kind == kind) return a;
  return nullptr;
}

int action_abort_socket(const cam_interface_t* iface, int socket) {
  int n = AbortWhere(
      [&](cam_action* a) { return a->has_origin && a->reply.origin == iface && a->reply.socket == socket; }, nullptr);
  return n > 0 ? 0 : -1;
}

int action_poll(void) {
  // The running actions as they are now; an action that a poll or a
  // completion took off the list meanwhile is skipped.
  cam_action* snapshot[ACTION_POOL_BLOCKS];
  int count = 0;
  for (cam_action* a = g_running; a != nullptr && count < ACTION_POOL_BLOCKS; a = a->link) snapshot[count++] = a;
  for (int i = 0; i < count; ++i) {
    cam_action* a = snapshot[i];
    if (!Running(a)) continue;
    if (a->ops->poll(a) != CAM_TARGET_ARRIVED) continue;
    if (!Running(a)) continue;
    a->ops->complete(a);
    Send(a, CAM_MSG_COMPLETION);
    ReleaseSocket(a);
    Unlink(a);
    action_free(a);
  }
  return 0;
}

int action_running_count(void) {
  int n = 0;
  for (cam_action* a = g_running; a != nullptr; a = a->link) ++n;
  return n;
}
