// How a request's head frames its body, read before the HTTP library sees the request: a framing two
// readers could take differently is refused, so that no request can hide inside another's body.
#pragma once

#include <cstddef>
#include <string>

#include "web_http.h"

// The method and path of a request's head (its request line and headers, as sent, up to the empty
// line), and the status it is refused with (0: none): a Content-Length that is no number or differs
// from another, a Content-Length beside a Transfer-Encoding, a transfer coding that does not end in one
// "chunked", a framing header folded or with a space before its colon leave the body's end unknown
// (400); another coding before "chunked" is not understood (501); a length past body_max is too
// large (413).
int web_head_framing(const std::string& head, size_t body_max, WebHttpRequest& request);
