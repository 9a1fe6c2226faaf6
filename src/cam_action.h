// The action system: motion commands that take time (moves to positions,
// preset calls, the cruise scan) run as actions.  An action is started,
// polled every 40 ms until its target reports arrival, then completed; a
// newer command whose abort mask meets its axis group aborts it.  Actions
// started by a camera message answer it as a VISCA camera does: ACK (213)
// at the start, completion (214) on arrival, error 218 (11 no free command
// socket, 14 cannot start) and aborted (219), each in the command socket the
// action holds while it runs.  VISCA has no frame for 219, so a controller
// whose command was aborted hears nothing more of it.
//
// The targets (what startup, abort, complete and poll do) are in
// motion_target.h.  Everything, the poll timer included, runs on "ui_menu";
// the running list takes no lock.
#pragma once
#include <stdint.h>

#include "src/cam_msg.h"

struct cam_action;
struct cam_context;

// Poll results.
#define CAM_TARGET_RUNNING 1
#define CAM_TARGET_ARRIVED 2

// What a target does; abort's by is the action being started, or NULL.
struct cam_target_ops {
  int (*startup)(cam_action* action);
  int (*abort)(cam_action* action, cam_action* by);
  int (*complete)(cam_action* action);
  int (*poll)(cam_action* action);
};

// Axis groups.
#define CAM_GROUP_PAN 1
#define CAM_GROUP_TILT 2
#define CAM_GROUP_ZOOM 4
#define CAM_GROUP_FOCUS 8

// The head of an action block; the target's data follows it in the block.
struct cam_action {
  uint8_t kind;        // 0..15
  uint8_t group;       // axes it moves, from the kind
  uint8_t abort_mask;  // groups that starting it aborts
  uint8_t has_origin;  // started by a camera message, which it answers
  cam_msg reply;       // header of the origin message
  const cam_target_ops* ops;
  cam_action* link;    // next in the running list
};

// Pool, running list and the 40 ms poll timer.  The timer needs the calling
// thread's application: without one the pool is made and -1 returned.
int action_system_init(void);
int action_system_exit(void);

// A block of the pool initialised as an action; NULL when all are taken.
cam_action* action_new(int kind, int abort_mask, const cam_target_ops* ops, const cam_msg* origin);
int action_init(cam_action* action, int kind, int abort_mask, const cam_target_ops* ops, const cam_msg* origin);
void action_free(cam_action* action);
// Reserves a command socket on the origin (none free: 218/11, -1), aborts
// the running actions the new one conflicts with, then starts the target:
// its error is answered 218/14 and returned; 0 lists the action and
// answers 213.
int action_start(cam_action* action);
// Unlinks, aborts the target, answers 219, releases the socket, frees.  0.
int action_abort(cam_action* action, cam_action* by);
int action_abort_all(void);
// Aborts the running actions whose group meets mask; -1 when there was none.
int action_abort_group(int mask);
int action_abort_pan(void);
int action_abort_tilt(void);
int action_abort_zoom(void);
int action_abort_focus(void);
int action_abort_pt(void);
int action_abort_ptz(void);
int action_abort_kind(int kind);
cam_action* action_find_kind(int kind);
// Aborts the running action of that origin interface and socket; -1 when
// there is none.
int action_abort_socket(const cam_interface_t* iface, int socket);
// Polls every running action once; arrived ones complete (214).  0.
int action_poll(void);
// The number of running actions.
int action_running_count(void);

// Reserves a command socket on the message's origin for a protocol command
// and releases it again at once (the message keeps its number); no free
// socket: 218/11 and -1.
int cam_socket_check(cam_context* ctx, cam_msg* msg);
// The motion pre-handler of the normal state: 1 when the message was
// handled here (answered, or left unanswered by its action), 0 when the
// switch executes it.
int cam_motion_execute(cam_msg* msg);
