#include "group/avl_tree.h"

#include <cstdlib>
#include <cstring>

#include "common/messages.h"
#include "group/node_pool.h"

namespace dorv {

namespace {

constexpr int64_t kMaxPath = 255;

[[noreturn]] void insertion_too_deep() { stat_error("maximal avl tree heigh exceeded, (try with -w 0 parameter)\\n"); }

[[noreturn]] void search_too_deep() { stat_error("maximal avltree heigh exceeded, (try with -w 0 parameter)"); }

// Slot k of the path: k = 0 is the root link, otherwise the child of path[k] in direction dirs[k].
void set_link(avl_tree* t, int64_t k, avl_node* node) {
  if (k == 0)
    t->root = node;
  else if (t->dirs[k])
    t->path[k]->right = node;
  else
    t->path[k]->left = node;
}

// Double rotations at y, whose child x leans the other way; w (x's inner child) becomes the root of
// the subtree, x and y take their balance factors from w's former balance, w ends balanced.
// Used by insertion and deletion alike.  Returns w.
avl_node* rotate_left_right(avl_node* y) {  // y->balance == -2, y->left->balance == +1
  avl_node* x = y->left;
  avl_node* w = x->right;
  x->right = w->left;
  w->left = x;
  y->left = w->right;
  w->right = y;
  if (w->balance == -1) {
    x->balance = 0;
    y->balance = 1;
  } else if (w->balance == 0) {
    x->balance = y->balance = 0;
  } else {
    x->balance = -1;
    y->balance = 0;
  }
  w->balance = 0;
  return w;
}

avl_node* rotate_right_left(avl_node* y) {  // y->balance == +2, y->right->balance == -1
  avl_node* x = y->right;
  avl_node* w = x->left;
  x->left = w->right;
  w->right = x;
  y->right = w->left;
  w->left = y;
  if (w->balance == 1) {
    x->balance = 0;
    y->balance = -1;
  } else if (w->balance == 0) {
    x->balance = y->balance = 0;
  } else {
    x->balance = 1;
    y->balance = 0;
  }
  w->balance = 0;
  return w;
}

}  // namespace

avl_node* new_avl_node() {
  avl_node* n = node_take<avl_node>("n", "\"new_avl_node\"");
  n->balance = 0;
  n->left = nullptr;
  n->right = nullptr;
  std::memset(&n->payload, 0, sizeof(n->payload));
  return n;
}

diag_entry* avl_find_nearest(avl_tree* tree, int64_t key) {
  avl_node* p = tree->root;
  avl_node* last_right = nullptr;  // predecessor candidate
  avl_node* last_left = nullptr;   // successor candidate
  while (p) {
    const int64_t k = p->payload.key;
    if (k == key) return &p->payload;
    if (k > key) {
      last_left = p;
      p = p->left;
    } else {
      last_right = p;
      p = p->right;
    }
  }
  if (last_right) return &last_right->payload;
  if (last_left) return &last_left->payload;
  return nullptr;
}

diag_entry* avl_probe(avl_tree* tree, int64_t key) { return avl_probe_nearest(tree, key, nullptr); }

diag_entry* avl_probe_nearest(avl_tree* tree, int64_t key, diag_entry** nearest) {
  if (!tree->root) {
    if (nearest) *nearest = nullptr;
    tree->root = new_avl_node();
    return &tree->root->payload;
  }
  // The walk is the one avl_find_nearest takes: the last node left to the right is the predecessor
  // candidate, the last one left to the left the successor candidate.
  avl_node* last_right = nullptr;
  avl_node* last_left = nullptr;
  // y: last node with a non-zero balance on the way (the root at first); z: its parent (null = root
  // link).  dirs[0..k-1] are the directions taken from y on.
  avl_node* z = nullptr;
  avl_node* y = tree->root;
  avl_node* q = nullptr;
  avl_node* p = tree->root;
  uint8_t dir = 0;
  int64_t k = 0;
  while (p) {
    if (p->payload.key == key) {
      if (nearest) *nearest = &p->payload;
      return &p->payload;
    }
    if (p->balance != 0) {
      z = q;
      y = p;
      k = 0;
    }
    if (k >= kMaxPath) insertion_too_deep();
    dir = key > p->payload.key ? 1 : 0;
    tree->dirs[k++] = dir;
    q = p;
    if (dir)
      last_right = p;
    else
      last_left = p;
    p = dir ? p->right : p->left;
  }
  if (nearest) *nearest = last_right ? &last_right->payload : last_left ? &last_left->payload : nullptr;
  tree->depth = k;
  avl_node* n = new_avl_node();
  if (dir)
    q->right = n;
  else
    q->left = n;

  k = 0;
  for (p = y; p != n; p = tree->dirs[k] ? p->right : p->left, ++k) p->balance += tree->dirs[k] ? 1 : -1;

  avl_node* w;
  if (y->balance == -2) {
    avl_node* x = y->left;
    if (x->balance == -1) {
      w = x;
      y->left = x->right;
      x->right = y;
      x->balance = y->balance = 0;
    } else {
      w = rotate_left_right(y);
    }
  } else if (y->balance == 2) {
    avl_node* x = y->right;
    if (x->balance == 1) {
      w = x;
      y->right = x->left;
      x->left = y;
      x->balance = y->balance = 0;
    } else {
      w = rotate_right_left(y);
    }
  } else {
    return &n->payload;
  }
  if (!z)
    tree->root = w;
  else if (z->left == y)
    z->left = w;
  else
    z->right = w;
  return &n->payload;
}

diag_entry* avl_find(avl_tree* tree, int64_t key) {
  tree->path[0] = nullptr;
  tree->dirs[0] = 0;
  int64_t k = 1;
  avl_node* p = tree->root;
  while (p) {
    if (p->payload.key == key) {
      tree->depth = k;
      tree->current = p;
      return &p->payload;
    }
    if (k > kMaxPath) search_too_deep();
    const uint8_t dir = key > p->payload.key ? 1 : 0;
    tree->path[k] = p;
    tree->dirs[k] = dir;
    ++k;
    p = dir ? p->right : p->left;
  }
  tree->depth = k;
  tree->current = nullptr;  // nothing for avl_delete to remove
  return nullptr;
}

void avl_delete(avl_tree* tree) {
  avl_node* p = tree->current;
  if (!p) return;
  int64_t k = tree->depth;  // path[1..k-1] lead to p; slot k-1 holds its parent link
  if (!p->right) {
    set_link(tree, k - 1, p->left);
  } else {
    avl_node* r = p->right;
    if (!r->left) {
      r->left = p->left;
      r->balance = p->balance;
      set_link(tree, k - 1, r);
      tree->dirs[k] = 1;
      tree->path[k++] = r;
    } else {
      const int64_t j = k++;
      avl_node* s;
      for (;;) {
        if (k > kMaxPath) search_too_deep();
        tree->dirs[k] = 0;
        tree->path[k++] = r;
        s = r->left;
        if (!s->left) break;
        r = s;
      }
      s->left = p->left;
      r->left = s->right;
      s->right = p->right;
      s->balance = p->balance;
      set_link(tree, j - 1, s);
      tree->dirs[j] = 1;
      tree->path[j] = s;
    }
  }
  std::memset(p, 0, sizeof(*p));
  node_give(p);
  tree->current = nullptr;

  while (--k > 0) {
    avl_node* y = tree->path[k];
    if (tree->dirs[k] == 0) {
      ++y->balance;
      if (y->balance == 1) break;
      if (y->balance == 2) {
        avl_node* x = y->right;
        if (x->balance == -1) {
          set_link(tree, k - 1, rotate_right_left(y));
        } else {
          y->right = x->left;
          x->left = y;
          set_link(tree, k - 1, x);
          if (x->balance == 0) {
            x->balance = -1;
            y->balance = 1;
            break;
          }
          x->balance = y->balance = 0;
        }
      }
    } else {
      --y->balance;
      if (y->balance == -1) break;
      if (y->balance == -2) {
        avl_node* x = y->left;
        if (x->balance == 1) {
          set_link(tree, k - 1, rotate_left_right(y));
        } else {
          y->left = x->right;
          x->right = y;
          set_link(tree, k - 1, x);
          if (x->balance == 0) {
            x->balance = 1;
            y->balance = -1;
            break;
          }
          x->balance = y->balance = 0;
        }
      }
    }
  }
}

}  // namespace dorv
