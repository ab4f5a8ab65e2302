// The client side of the world sync: the map from the server's slots to local ones, the handling
// of the server's messages, the prediction of the local player's sends and the adoption of the
// server's fleets, and the lag measure. Nothing a server sends is trusted.
#pragma once

class Net;
struct NetMessage;
struct Orvane;

// Once a second a "P" with the timer ticks, for the lag measure.
void orvane_client_loop(Net* net, Orvane& world);
// The same with the timer value given by the caller (milliseconds).
void _orvane_client_loop_at(Net* net, Orvane& world, int now);
// One message of the server. A local endpoint's messages change nothing: the server's world is shown.
void orvane_client_handle(Net* net, Orvane& world, NetMessage& msg);
// The same with the timer value given by the caller.
void _orvane_client_handle_at(Net* net, Orvane& world, NetMessage& msg, int now);

// The player's send order: predicted at once on a pure client, and sent to the server.
void orvane_client_send(Net* net, Orvane& world, int percent, int from, int to);
void _orvane_client_send_at(Net* net, Orvane& world, int percent, int from, int to, int now);
// The player's redirect order: applied at once on a pure client, and sent to the server.
void orvane_client_redirect(Net* net, Orvane& world, int fleet, int target);

// True when this game also runs the server.
bool _c_server();
// The slot the server knows for local slot n: n itself beside the server, else the item's
// server_n, or its prediction id while the server has not confirmed it.
int _c_unmap(Orvane& world, int n);
// Forgets server slot s and destroys its local item.
void _orvane_client_delete(Orvane& world, int s);

// How many predicted fleets wait for the server; the ping times forgotten, as before the first frame.
int _orvane_client_predicted_count();
void _orvane_client_timer_reset();
