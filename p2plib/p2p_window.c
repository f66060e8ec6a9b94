#include "p2p_window.h"

enum {
  /* Blocks waiting in queues on the way, estimated from how far the
   * smoothed round trip lies above the least one (window x (srtt - min) /
   * srtt): above this the window stops growing, above twice this it is
   * cut. The path's own jitter stays below it. */
  P2P_QUEUED_BLOCKS = 32,
  /* Losses of a round trip above this share are congestion; below it, the
   * path's own. 5 % per direction loses a request or its answer about one
   * time in ten. */
  P2P_HEAVY_LOSS_PERCENT = 25,
  /* The wait before a request is asked again, beyond 1.2 round trips. */
  P2P_RESEND_SLACK_MIN_MS = 50,
  P2P_RESEND_SLACK_MAX_MS = 500,
};

void p2p_window_init(p2p_window* w) {
  *w = (p2p_window){.blocks = P2P_WINDOW_START, .threshold = P2P_WINDOW_MAX};
}

static uint32_t srtt(const p2p_window* w) { return w->srtt_ms / 8; }

/* Cuts the window to `blocks` (never below the start), once per round trip. */
static void cut(p2p_window* w, uint32_t blocks, uint32_t now) {
  if (w->cut_once && now - w->last_cut_ms < srtt(w)) return;
  w->cut_once = 1;
  w->last_cut_ms = now;
  w->blocks = blocks < P2P_WINDOW_START ? P2P_WINDOW_START : blocks;
  w->threshold = w->blocks;
  w->credit = 0;
}

/* Closes the round trip when one has passed: heavy loss in it cuts. */
static void end_round(p2p_window* w, uint32_t now) {
  if (now - w->round_start_ms < srtt(w)) return;
  uint32_t total = w->answered + w->lost;
  if (w->lost > 1 && w->lost * 100 > total * P2P_HEAVY_LOSS_PERCENT) cut(w, w->blocks / 2, now);
  w->round_start_ms = now;
  w->answered = w->lost = 0;
}

/* Blocks of this window waiting in queues rather than moving. */
static uint32_t queued(const p2p_window* w) {
  uint64_t least = (uint64_t)w->min_rtt_ms * 8;
  if (w->srtt_ms <= least) return 0;
  return (uint32_t)((uint64_t)w->blocks * (w->srtt_ms - least) / w->srtt_ms);
}

void p2p_window_on_answer(p2p_window* w, uint32_t rtt_ms, uint32_t now) {
  w->answered++;
  if (rtt_ms != UINT32_MAX) {
    if (w->min_rtt_ms == 0 || rtt_ms < w->min_rtt_ms) w->min_rtt_ms = rtt_ms;
    if (w->srtt_ms == 0) {
      w->srtt_ms = rtt_ms * 8;
      w->rttvar_ms = rtt_ms * 2;
    } else {
      uint32_t s = srtt(w), deviation = rtt_ms > s ? rtt_ms - s : s - rtt_ms;
      w->rttvar_ms = w->rttvar_ms - w->rttvar_ms / 4 + deviation;
      w->srtt_ms = w->srtt_ms - w->srtt_ms / 8 + rtt_ms;
    }
  }
  end_round(w, now);
  uint32_t waiting = queued(w);
  if (waiting > 2 * P2P_QUEUED_BLOCKS) {
    cut(w, w->blocks - w->blocks / 8, now);
    return;
  }
  if (waiting > P2P_QUEUED_BLOCKS) {
    if (w->threshold > w->blocks) w->threshold = w->blocks; /* slow start ends */
    return;
  }
  if (w->blocks >= P2P_WINDOW_MAX) return;
  if (w->blocks < w->threshold) {
    w->blocks++;
  } else if (++w->credit >= w->blocks) {
    w->credit = 0;
    w->blocks++;
  }
}

void p2p_window_on_loss(p2p_window* w, uint32_t now) {
  w->lost++;
  end_round(w, now);
}

uint32_t p2p_window_resend_after(const p2p_window* w) {
  if (w->srtt_ms == 0) return 0;
  uint32_t slack = w->rttvar_ms; /* four deviations */
  if (slack < P2P_RESEND_SLACK_MIN_MS) slack = P2P_RESEND_SLACK_MIN_MS;
  if (slack > P2P_RESEND_SLACK_MAX_MS) slack = P2P_RESEND_SLACK_MAX_MS;
  return srtt(w) * 12 / 10 + slack;
}

uint32_t p2p_window_room(const p2p_window* w, uint32_t outstanding) {
  return outstanding < w->blocks ? w->blocks - outstanding : 0;
}
