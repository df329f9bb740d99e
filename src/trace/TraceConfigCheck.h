#pragma once
// The server compiles a configuration's patterns only when a session starts, and one it cannot
// compile leaves a session that reports "started" and records nothing. So the patterns are put to
// the server as SIMILAR TO patterns first, in a database of its own (its security database).
#include <optional>
#include <string>
#include <vector>

#include "trace/TraceConfigWriter.h"

class FbConnection;

// The refusal of the first pattern the server does not compile (naming its key and value), or none.
std::optional<std::string> CheckTracePatterns(FbConnection& connection, const std::vector<TTracePattern>& patterns);
