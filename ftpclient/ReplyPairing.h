// Which reply codes can answer which command, so that a reply that belongs to no command
// sent (a server's second answer to an abandoned PASV, a 226 sent twice) is recognised
// instead of being read as the answer to the next one.
//
// Servers answer almost anything with 4xx and 5xx, so the test is narrow: a code that
// answers one kind of command only (227 PASV, 229 EPSV, 213 SIZE and MDTM, 350 REST and
// RNFR, 150 and 226 the transfers, ...) does not answer another kind, a command with one
// positive answer (TYPE 200, SIZE 213, PASV 227) gets no other positive one, and the
// commands that name no file get no file-system code (RFC 959: x5x). A 421 answers any
// command: the server is leaving. Verbs not known here take any reply.
#pragma once

#include <string_view>

namespace ftpclient {

bool canAnswer(std::string_view verb, int code);

}  // namespace ftpclient
