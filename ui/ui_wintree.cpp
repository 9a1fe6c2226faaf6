// The window tree of the UI server: z-order, activation, modal blocking,
// visible regions and repaint.  Runs on the server thread, called from the
// server's event switch; the tree's lock keeps owner threads that copy a
// visible region (ui_wintree_copy_visible) from reading while it changes.
#include "ui/ui_wintree.h"

#include <stdio.h>
#include <stdlib.h>

#include <atomic>
#include <mutex>

#include "ui/ui_app.h"
#include "ui/ui_class.h"
#include "ui/ui_display.h"
#include "ui/ui_server.h"

namespace {
// Head of the circular root list of top-level records, front to back; the list is empty when its
// links point back at the head.
ui_list g_root = {&g_root, &g_root};
// Recursive because the public functions call one another while holding it: show calls
// bring_to_front, and hide, destroy and move call update_clip and invalidate.
std::recursive_mutex g_tree_lock;
// Loaded at each use, so a table installed later takes effect from the next step; while it is
// NULL, frames stay empty and the window steps are skipped.
std::atomic<const ui_wintree_window_ops*> g_ops{nullptr};
std::atomic<ui_wintree_post_fn> g_post{ui_post_event};

using Lock = std::lock_guard<std::recursive_mutex>;

// From a sibling link back to the record that contains it.
ui_server_window* Rec(ui_list* link) { return ui_list_entry(link, ui_server_window, sibling); }
// The head of the list that holds r: the parent's child list, or the root list for a top-level
// record.
ui_list* ListOf(ui_server_window* r) { return r->parent ? &r->parent->children : &g_root; }
bool Visible(const ui_server_window* r) { return (r->flags & UI_SWIN_VISIBLE) != 0; }
// NULL for an empty list.
ui_server_window* First(ui_list* head) { return head->next != head ? Rec(head->next) : nullptr; }
// NULL once r is the last record of its list.
ui_server_window* Next(ui_server_window* r) {
  ui_list* head = ListOf(r);
  return r->sibling.next != head ? Rec(r->sibling.next) : nullptr;
}
// The top-level record above r, or r itself.
ui_server_window* TopOf(ui_server_window* r) {
  while (r->parent) r = r->parent;
  return r;
}

int Post(ui_app* app, ui_event* event, int length) { return g_post.load()(app, event, length); }

// A window event of the server: code, target, no reply.
void PostWin(ui_server_window* r, int32_t code) {
  // Zeroed, so ack stays unset and the owner does not reply to the server.
  ui_event ev = {};
  ev.code = code;
  ev.sender = ui_server_get_app();
  ev.target = r->window;
  Post(r->owner, &ev, UI_EVENT_LEN);
}

void PostPaint(ui_server_window* r) {
  ui_event_paint ev = {};
  ev.hdr.code = UI_EVENT_PAINT;
  ev.hdr.sender = ui_server_get_app();
  ev.hdr.target = r->window;
  Post(r->owner, &ev.hdr, UI_EVENT_LEN_PAINT);
}

// Runs a window object's show or clear-visible step on the owner's thread:
// the server posts it there in turn with the owner's other events, and the
// owner drops it when the window is gone by then.
int WindowCallHandler(ui_object*, ui_event* event, void*) {
  // Runs on the owner's thread. The target is checked against the application's live targets
  // before it is used, because the window may have been destroyed after the event was posted.
  const ui_wintree_window_ops* ops = g_ops.load();
  ui_object* win = static_cast<ui_object*>(event->target);
  ui_app* self = ui_app_self();
  if (ops == nullptr || self == nullptr || !ui_app_has_target(self, win)) return 0;
  // hdr.user carries the step; any value other than UI_EVENT_SHOW clears the visible flag.
  if (event->user == UI_EVENT_SHOW) {
    if (ops->show) ops->show(win);
  } else if (ops->clear_visible) {
    ops->clear_visible(win);
  }
  return 0;
}
// WindowStep puts this object's address in ev.object of every posted UI_EVENT_CALL, so its handler
// runs the step.
ui_object g_window_call = {&_ui_object, WindowCallHandler, UI_OBJECT_VALID | UI_OBJECT_STATIC, &g_window_call};

// A step on a window object (UI_EVENT_SHOW: show; UI_EVENT_HIDE: clear the
// visible flag).  Directly when the owner is the synchronous sender of the
// event being handled (it waits for the reply, so nothing else touches its
// objects); otherwise posted to the owner.
void WindowStep(ui_server_window* r, int32_t step, const ui_event* cause) {
  const ui_wintree_window_ops* ops = g_ops.load();
  if (ops == nullptr) return;
  // A synchronous sender is blocked until the server replies, so the step can run here on the
  // server thread without racing the owner.
  if (cause != nullptr && cause->ack != nullptr && cause->sender == r->owner) {
    if (step == UI_EVENT_SHOW) {
      if (ops->show) ops->show(r->window);
    } else if (ops->clear_visible) {
      ops->clear_visible(r->window);
    }
    return;
  }
  ui_event_call ev = {};
  ev.hdr.code = UI_EVENT_CALL;
  ev.hdr.user = static_cast<uint16_t>(step);
  ev.hdr.sender = ui_server_get_app();
  ev.hdr.target = r->window;
  ev.object = &g_window_call;
  Post(r->owner, &ev.hdr, UI_EVENT_LEN_CALL);
}

// Depth-first, each record before its children; NULL when no record has this window object.
ui_server_window* FindIn(ui_list* head, const ui_object* window) {
  for (ui_list* l = head->next; l != head; l = l->next) {
    ui_server_window* r = Rec(l);
    if (r->window == window) return r;
    ui_server_window* below = FindIn(&r->children, window);
    if (below) return below;
  }
  return nullptr;
}

// The first record flagged active, parents before children; NULL when none is active.
ui_server_window* ActiveIn(ui_list* head) {
  for (ui_list* l = head->next; l != head; l = l->next) {
    ui_server_window* r = Rec(l);
    if (r->flags & UI_SWIN_ACTIVE) return r;
    ui_server_window* below = ActiveIn(&r->children);
    if (below) return below;
  }
  return nullptr;
}

// r, then the first child while it is visible, and so on down.
ui_server_window* Descend(ui_server_window* r) {
  // Example: a top-level T whose first child A is visible and whose first grandchild B is hidden
  // gives A.
  for (;;) {
    ui_server_window* c = First(&r->children);
    if (c == nullptr || !Visible(c)) return r;
    r = c;
  }
}

void Activate(ui_server_window* r) {
  // Windows with NO_ACTIVATE are passed over without any event.
  if (r->flags & UI_SWIN_NO_ACTIVATE) return;
  r->flags |= UI_SWIN_ACTIVE;
  PostWin(r, UI_EVENT_WIN_ACTIVATE);
}

void Deactivate(ui_server_window* r) {
  // The event is posted before the flag is cleared.
  PostWin(r, UI_EVENT_WIN_DEACTIVATE);
  r->flags &= ~UI_SWIN_ACTIVE;
}

// The front-most visible leaf of the first visible top-level window of
// class cls is activated.
void ActivateNextOfClass(uint32_t cls) {
  // The scan ends at the first hidden record, since visible records come first. A hidden window is
  // never activated this way, and when no visible window has the class, none becomes active.
  for (ui_list* l = g_root.next; l != &g_root; l = l->next) {
    ui_server_window* r = Rec(l);
    if (!Visible(r)) break;
    if ((r->flags & UI_SWIN_CLASS) == cls) {
      Activate(Descend(r));
      return;
    }
  }
}

void MoveInFront(ui_list* pos, ui_server_window* r) {
  // Removing r and then inserting it before its own link would corrupt the list. A pos equal to
  // the list head puts r at the end of its list.
  if (pos == &r->sibling) return;  // in front of itself: it stays
  ui_list_remove(&r->sibling);
  ui_list_insert_before(pos, &r->sibling);
}

// Moves the record's top-level window to its place in the root list and
// the record to the front of its parent's list.  1 when the top-level order
// changed.
int Raise(ui_server_window* r) {
  // Only the top-level record moves within the root list; a child moves only inside its parent's
  // list, and that move does not count as changed.
  ui_server_window* top = TopOf(r);
  int changed = 0;
  if (r->flags & UI_SWIN_TOPMOST) {
    if (First(&g_root) != r) {
      MoveInFront(g_root.next, top);
      changed = 1;
    }
  } else {
    // In front of the first top-level record that is hidden or of a lower
    // class.
    ui_list* pos = &g_root;
    // Example: root [A topmost, B normal, C normal], raising C: the scan stops at B, C is neither
    // B nor just before B, so C goes before B, giving [A, C, B].
    for (ui_list* l = g_root.next; l != &g_root; l = l->next) {
      ui_server_window* t = Rec(l);
      bool stop = (r->flags & UI_SWIN_BOTTOM) ? (!Visible(t) || (t->flags & UI_SWIN_BOTTOM))
                                              : (!Visible(t) || !(t->flags & UI_SWIN_TOPMOST));
      if (stop) {
        pos = l;
        break;
      }
    }
    // Nothing moves when the window stands there already.
    if (pos != &top->sibling && top->sibling.next != pos) {
      MoveInFront(pos, top);
      changed = 1;
    }
  }
  if (r->parent) MoveInFront(r->parent->children.next, r);
  return changed;
}

// Paint to r's visible descendants, children before their parent, then r.
void PaintTree(ui_server_window* r) {
  // A hidden child is skipped together with its whole subtree.
  for (ui_list* l = r->children.next; l != &r->children; l = l->next) {
    ui_server_window* c = Rec(l);
    if (Visible(c)) PaintTree(c);
  }
  PostPaint(r);
}

void InvalidateList(ui_list* head, const ui_rect* rect) {
  // The first loop finds the last visible record. The second walks from it toward the front, so
  // paints go back to front and hidden records are never reached. Children are visited even when
  // their parent does not overlap rect.
  ui_list* last = head;
  for (ui_list* l = head->next; l != head && Visible(Rec(l)); l = l->next) last = l;
  for (ui_list* l = last; l != head; l = l->prev) {
    ui_server_window* r = Rec(l);
    // A result of 0 means the rectangles overlap; ui_rect_contains_point uses the same convention.
    if (ui_rect_overlaps(&r->rect, rect) == 0) PostPaint(r);
    InvalidateList(&r->children, rect);
  }
}

// Hidden descendants are included as well.
void UnionRects(ui_server_window* r, ui_region* acc) {
  ui_region_union_rect(acc, acc, &r->rect);
  for (ui_list* l = r->children.next; l != &r->children; l = l->next) UnionRects(Rec(l), acc);
}

void FreeTree(ui_server_window* r) {
  ui_list* l = r->children.next;
  while (l != &r->children) {
    // The next link is saved first, because the child is freed inside the call. The caller has
    // already unlinked r.
    ui_list* next = l->next;
    FreeTree(Rec(l));
    l = next;
  }
  ui_rect_list_free(&r->watch);
  ui_region_fini(&r->visible);
  free(r);
}

// Children are tested before their parent because they lie in front of it. A hidden record ends
// the scan of its list. With skip_blocked, a blocked record ends the scan of its list with NULL
// before its own rectangle or any later sibling is tested.
ui_server_window* WindowAtList(ui_list* head, int x, int y, bool skip_blocked) {
  for (ui_list* l = head->next; l != head; l = l->next) {
    ui_server_window* r = Rec(l);
    if (!Visible(r)) break;
    ui_server_window* hit = WindowAtList(&r->children, x, y, skip_blocked);
    if (hit) return hit;
    if (skip_blocked && (r->flags & UI_SWIN_BLOCKED)) return nullptr;
    if (ui_rect_contains_point(&r->rect, x, y) == 0) return r;
  }
  return nullptr;
}

void* FindObjectIn(ui_server_window* r, ui_app* app, void* id) {
  const ui_wintree_window_ops* ops = g_ops.load();
  // With a table, only find_object decides for this window; without one, only the window's own
  // user word is compared. Child windows owned by another application are skipped.
  if (ops && ops->find_object) {
    ui_object* o = ops->find_object(r->window, id);
    if (o) return o;
  } else if (r->window && r->window->user == id) {
    return r->window;
  }
  for (ui_list* l = r->children.next; l != &r->children; l = l->next) {
    ui_server_window* c = Rec(l);
    if (c->owner != app) continue;
    void* o = FindObjectIn(c, app, id);
    if (o) return o;
  }
  return nullptr;
}

void DumpRecord(ui_server_window* r) {
  const ui_wintree_window_ops* ops = g_ops.load();
  const char* title = ops && ops->get_title ? ops->get_title(r->window) : nullptr;
  char mark = (r->flags & UI_SWIN_BLOCKED) ? 'm' : (r->flags & UI_SWIN_MODAL) ? 'M' : ' ';
  // One entry per record: address, title, flags in hex, S for shown or H for hidden, m for blocked
  // or M for modal, then its children in parentheses.
  printf("0x%p:%s,0x%x,%c%c", static_cast<void*>(r), title ? title : "", r->flags, Visible(r) ? 'S' : 'H', mark);
  if (!ui_list_empty(&r->children)) {
    printf("(");
    for (ui_list* l = r->children.next; l != &r->children; l = l->next) DumpRecord(Rec(l));
    printf(")");
  }
}
}  // namespace

void ui_wintree_set_window_ops(const ui_wintree_window_ops* ops) { g_ops.store(ops); }
// NULL restores ui_post_event.
void ui_wintree_set_post_hook(ui_wintree_post_fn post) { g_post.store(post ? post : ui_post_event); }

int ui_wintree_init(int x) { return x; }

ui_server_window* ui_wintree_find(ui_object* window) {
  Lock lock(g_tree_lock);
  return FindIn(&g_root, window);
}

// A NULL record gives 0.
int ui_wintree_is_below(const ui_server_window* record, const ui_server_window* top) {
  for (; record != nullptr; record = record->parent) {
    if (record == top) return 1;
  }
  return 0;
}

int ui_wintree_create(ui_event* event) {
  Lock lock(g_tree_lock);
  const ui_event_win_create* ev = reinterpret_cast<const ui_event_win_create*>(event);
  // calloc leaves the flags at 0, so the new record starts hidden and inactive; without ops its
  // rect stays empty.
  ui_server_window* r = static_cast<ui_server_window*>(calloc(1, sizeof(ui_server_window)));
  if (r == nullptr) return -1;
  r->window = static_cast<ui_object*>(event->target);
  r->owner = event->sender;
  const ui_wintree_window_ops* ops = g_ops.load();
  if (ops && ops->get_frame) ops->get_frame(r->window, &r->rect);
  ui_list_init(&r->sibling);
  ui_list_init(&r->children);
  ui_slist_init(&r->watch);
  ui_region_init(&r->visible);
  ui_list* list = &g_root;
  if (ev->parent != nullptr) {
    // The parent is named by its window object, which must already have a record.
    r->parent = FindIn(&g_root, ev->parent);
    if (r->parent == nullptr) {
      free(r);
      return -1;
    }
    list = &r->parent->children;
  }
  // Only three style bits are read from the event's user word.
  uint16_t style = event->user;
  if (style & UI_WIN_STYLE_NO_ACTIVATE) r->flags |= UI_SWIN_NO_ACTIVATE;
  if (style & UI_WIN_STYLE_TOPMOST) r->flags |= UI_SWIN_TOPMOST;
  if (style & UI_WIN_STYLE_BOTTOM) r->flags |= UI_SWIN_BOTTOM;
  // Inserting before the head appends the record, so the new hidden record follows the visible
  // ones.
  ui_list_insert_before(list, &r->sibling);
  return 0;
}

int ui_wintree_destroy(ui_object* window) {
  Lock lock(g_tree_lock);
  ui_server_window* r = FindIn(&g_root, window);
  if (r == nullptr) return -1;
  // The active record is looked up before r is unlinked. Another window is activated only when r
  // itself was the active one.
  ui_server_window* active = ActiveIn(&g_root);
  // Unlinked first, so the activation search and the clip pass no longer see r or its subtree.
  ui_list_remove(&r->sibling);
  if (active == r) ActivateNextOfClass(r->flags & UI_SWIN_CLASS);
  if (Visible(r)) {
    ui_wintree_update_clip();
    ui_region all;
    ui_region_init(&all);
    // The bounding box of r and all its descendants is repainted. It is read before FreeTree
    // releases the records.
    UnionRects(r, &all);
    ui_rect bounds = *ui_region_extents(&all);
    ui_region_fini(&all);
    ui_wintree_invalidate(&bounds);
  }
  FreeTree(r);
  return 0;
}

namespace {
// Marks r and every record below it visible; the window objects that were
// not shown are shown.
void ShowTree(ui_server_window* r, const ui_event* cause) {
  // Every descendant becomes visible, whatever its earlier state.
  if (!Visible(r)) {
    r->flags |= UI_SWIN_VISIBLE;
    WindowStep(r, UI_EVENT_SHOW, cause);
  }
  for (ui_list* l = r->children.next; l != &r->children; l = l->next) ShowTree(Rec(l), cause);
}

void HideTree(ui_server_window* r, const ui_event* cause) {
  r->flags &= ~UI_SWIN_VISIBLE;
  // The hide step goes to each record in the subtree, including records that were already hidden.
  WindowStep(r, UI_EVENT_HIDE, cause);
  for (ui_list* l = r->children.next; l != &r->children; l = l->next) HideTree(Rec(l), cause);
}
}  // namespace

int ui_wintree_show(ui_event* event) {
  Lock lock(g_tree_lock);
  ui_server_window* r = FindIn(&g_root, static_cast<ui_object*>(event->target));
  if (r == nullptr) return -1;
  // Showing fails while any ancestor is hidden.
  for (ui_server_window* a = r->parent; a != nullptr; a = a->parent) {
    if (!Visible(a)) return -1;
  }
  ShowTree(r, event);
  // Raises, activates and repaints the newly shown tree.
  ui_wintree_bring_to_front(r);
  return 0;
}

int ui_wintree_hide(ui_event* event) {
  Lock lock(g_tree_lock);
  ui_server_window* r = FindIn(&g_root, static_cast<ui_object*>(event->target));
  if (r == nullptr) return -1;
  // Hiding a hidden window changes nothing and succeeds.
  if (!Visible(r)) return 0;
  ui_server_window* active = ActiveIn(&g_root);
  HideTree(r, event);
  // Moved to the end of its list, so the visible records stay first.
  MoveInFront(ListOf(r), r);  // to the end of its list
  ui_wintree_update_clip();
  // r's modal flag is cleared before the walk, so r itself is never taken as the sibling still
  // holding the block. Example: T with children D (modal, being hidden) and E: at T the walk
  // unblocks D and E and finds no modal child; T has no parent, so T is unblocked too.
  if (r->flags & UI_SWIN_MODAL) {
    r->flags &= ~UI_SWIN_MODAL;
    // Lift the blocks, level by level, up to a modal sibling that still
    // holds them.
    ui_server_window* cur = r;
    bool ended = false;
    while (!ended && cur->parent != nullptr) {
      ui_server_window* p = cur->parent;
      for (ui_list* l = p->children.next; l != &p->children; l = l->next) {
        ui_server_window* c = Rec(l);
        if (c->flags & UI_SWIN_MODAL) {
          cur->flags &= ~UI_SWIN_BLOCKED;
          ended = true;
          break;
        }
        c->flags &= ~UI_SWIN_BLOCKED;
      }
      if (!ended) cur = p;
    }
    if (!ended) cur->flags &= ~UI_SWIN_BLOCKED;
  }
  if (active == r) ActivateNextOfClass(r->flags & UI_SWIN_CLASS);
  // Cleared without a deactivate event.
  r->flags &= ~UI_SWIN_ACTIVE;
  // Repaints whatever r was covering.
  ui_wintree_invalidate(&r->rect);
  return 0;
}

int ui_wintree_bring_to_front(ui_server_window* r) {
  Lock lock(g_tree_lock);
  if (r == nullptr || !Visible(r)) return -1;
  int changed;
  // A no-activate window is raised without any change to which window is active.
  if (r->flags & UI_SWIN_NO_ACTIVATE) {
    changed = Raise(r);
    ui_wintree_update_clip();
  } else {
    // An active window is neither raised nor repainted again.
    if (r->flags & UI_SWIN_ACTIVE) return 0;
    ui_server_window* old = ActiveIn(&g_root);
    changed = Raise(r);
    // The clip regions are recomputed before the activation events are posted.
    ui_wintree_update_clip();
    if (old) Deactivate(old);
    Activate(r);
  }
  // When the top-level order changed, the whole top-level tree is repainted; otherwise only r and
  // its subtree are.
  PaintTree(changed ? TopOf(r) : r);
  return 0;
}

int ui_wintree_move(ui_event* event) {
  Lock lock(g_tree_lock);
  const ui_event_win_move* ev = reinterpret_cast<const ui_event_win_move*>(event);
  ui_server_window* r = FindIn(&g_root, static_cast<ui_object*>(event->target));
  if (r == nullptr || !Visible(r)) return -1;
  // ev->x and ev->y are the new top-left corner. Example: a rect of (10,10,110,60) moved to
  // (30,40) gives dx 20 and dy 30, so the rect becomes (30,40,130,90). The watch rectangles move
  // by the same amount.
  int dx = ev->x - r->rect.x1, dy = ev->y - r->rect.y1;
  ui_rect old = r->rect;
  ui_rect_offset(&r->rect, dx, dy);
  ui_rect_list_offset(&r->watch, dx, dy);
  ui_wintree_update_clip();
  ui_wintree_invalidate(&old);
  // When the new rect does not overlap the old one, the invalidate above did not reach r, so r is
  // sent its own paint.
  if (ui_rect_overlaps(&old, &r->rect) != 0) PostPaint(r);
  return 0;
}

void ui_wintree_set_rect(ui_object* window, const ui_rect* rect) {
  Lock lock(g_tree_lock);
  ui_server_window* r = FindIn(&g_root, window);
  // A hidden window is ignored without any error.
  if (r == nullptr || rect == nullptr || !Visible(r)) return;
  ui_region both;
  ui_region_init_rect(&both, &r->rect);
  // Example: old (0,0,100,100) and new (50,50,200,150) give a repainted bounding box of
  // (0,0,200,150).
  ui_region_union_rect(&both, &both, rect);
  r->rect = *rect;
  ui_wintree_update_clip();
  ui_rect bounds = *ui_region_extents(&both);
  ui_region_fini(&both);
  ui_wintree_invalidate(&bounds);
}

int ui_wintree_set_modal(ui_event* event) {
  Lock lock(g_tree_lock);
  ui_server_window* r = FindIn(&g_root, static_cast<ui_object*>(event->target));
  if (r == nullptr) return -1;
  // A top-level window blocks nothing.
  if (r->parent == nullptr) return 0;
  for (ui_server_window* a = r->parent; a != nullptr; a = a->parent) {
    // For each ancestor, all of its children are blocked (for the first ancestor, r's siblings and
    // r) and then the ancestor itself; r is unblocked afterwards.
    for (ui_list* l = a->children.next; l != &a->children; l = l->next) Rec(l)->flags |= UI_SWIN_BLOCKED;
    a->flags |= UI_SWIN_BLOCKED;
  }
  r->flags &= ~UI_SWIN_BLOCKED;
  r->flags |= UI_SWIN_MODAL;
  return 0;
}

void ui_wintree_update_clip(void) {
  Lock lock(g_tree_lock);
  ui_server_window* r = First(&g_root);
  // When the front record is hidden, every record is, and the regions keep their old content.
  if (r == nullptr || !Visible(r)) return;
  const ui_display* d = ui_display_get();
  ui_region rest;
  // rest is the part of the screen not yet taken by a window in front.
  ui_region_init_xywh(&rest, 0, 0, d->width, d->height);
  // The walk visits children before their parent and front records before those behind. Example:
  // root [T with children A and B] is visited in the order A, B, T. So each window keeps only the
  // pixels that no window in front of it covers.
  r = Descend(r);
  while (r != nullptr) {
    ui_region_reset(&r->visible, &r->rect);
    ui_region_intersect(&r->visible, &r->visible, &rest);
    ui_region_subtract_rect(&rest, &rest, &r->rect);
    // Posted to every visible window, whether or not its region changed.
    PostWin(r, UI_EVENT_WIN_CLIP);
    ui_server_window* next = Next(r);
    if (next != nullptr && Visible(next)) {
      r = Descend(next);
    } else {
      r = r->parent;  // NULL after the last visible top-level window
    }
  }
  ui_region_fini(&rest);
}

void ui_wintree_invalidate(const ui_rect* rect) {
  Lock lock(g_tree_lock);
  InvalidateList(&g_root, rect);
}

ui_server_window* ui_wintree_get_active(void) {
  Lock lock(g_tree_lock);
  return ActiveIn(&g_root);
}

ui_server_window* ui_wintree_window_at(int x, int y, int skip_blocked) {
  Lock lock(g_tree_lock);
  return WindowAtList(&g_root, x, y, skip_blocked != 0);
}

int ui_wintree_add_watch_rect(ui_object* window, const ui_rect* rect) {
  Lock lock(g_tree_lock);
  if (window == nullptr || rect == nullptr) return -1;
  ui_server_window* r = FindIn(&g_root, window);
  if (r == nullptr) return -1;
  // -1 when the rectangle list cannot add the rectangle.
  return ui_rect_list_add(&r->watch, rect) ? 0 : -1;
}

int ui_wintree_remove_watch_rect(ui_object* window, const ui_rect* rect) {
  Lock lock(g_tree_lock);
  if (window == nullptr || rect == nullptr) return -1;
  ui_server_window* r = FindIn(&g_root, window);
  if (r == nullptr) return -1;
  // Succeeds whenever the record exists, whether or not the rectangle was in its list.
  ui_rect_list_remove(&r->watch, rect);
  return 0;
}

void* ui_wintree_find_object(void* id) {
  // Runs on the caller's thread. The application's own user word is checked before the lock is
  // taken, and only the records of the calling application are searched.
  ui_app* app = ui_app_self();
  if (app == nullptr) return nullptr;
  if (app->obj.user == id) return app;
  Lock lock(g_tree_lock);
  for (ui_list* l = g_root.next; l != &g_root; l = l->next) {
    ui_server_window* r = Rec(l);
    if (r->owner != app) continue;
    void* o = FindObjectIn(r, app, id);
    if (o) return o;
  }
  return nullptr;
}

void ui_wintree_dump(void) {
  Lock lock(g_tree_lock);
  for (ui_list* l = g_root.next; l != &g_root; l = l->next) {
    // One line for each top-level record, with its subtree.
    DumpRecord(Rec(l));
    printf("\n");
  }
}

int ui_wintree_copy_visible(ui_object* window, ui_region* out) {
  // The lock keeps the server from rewriting the region while it is copied.
  Lock lock(g_tree_lock);
  ui_server_window* r = FindIn(&g_root, window);
  if (r == nullptr) {
    ui_region_empty(out);
    return -1;
  }
  return ui_region_copy(out, &r->visible) ? 0 : -1;
}
