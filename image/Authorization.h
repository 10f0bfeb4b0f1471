// Authorization: the Basic-credentials check and the guards of a mode, applied once per
// request before its renderer runs (the authorize stage of server/RequestPipeline.cpp).
// The renderers themselves check nothing.
#pragma once

struct ModeRow;
struct RequestContext;
struct Settings;

// True when the request's Basic credentials equal LOGIN and PASSWORD exactly (with both
// empty, a request without credentials passes). Prints "In Authorization", and
// "NOT Authorization" for a refusal, on standard error when verbose.
bool Authorized(const RequestContext* ctx);

// Applies the guards of `mode` to the request, in this order: the mode's own realm (the
// reports); in the counter mode a preset (PRE=), before the counter is looked up; in a
// mode that uses the counter, a counter that does not exist while ALLOWNEW = N (a request
// without a counter name stands for DEFAULT and is never a new counter). Each guard asks
// for the login (Authorized) only when it applies. Returns the realm of the first guard
// whose login the request lacks, or null when the request may be rendered. In a mode that
// uses the counter, ctx->counterIndex is the index the lookup found or kNoCounterIndex
// when the counter did not exist (the renderer creates it then); in every other case
// kNoCounterIndex.
const char* RefusedRealm(const ModeRow& mode, RequestContext* ctx);

// Prints one warning line on standard error when LOGIN and PASSWORD are both empty, since
// the reports, presets and new counters are then open to everyone.
void WarnIfReportsOpen(const Settings& settings);
