// Entry points of the network side that the application core and the SDK
// link call and that are not in this build yet: each says so on standard
// output and returns.  The issue that builds the network control port
// replaces it.
#pragma once

// Network control port (VISCA over IP): its thread's body.
void NetSeriThreadEntry();


