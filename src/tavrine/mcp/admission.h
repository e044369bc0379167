// Tool calls: admitted on the reading thread (an id that is not active, a
// free slot of 8), each run on a thread of its own under a deadline, its
// answer written there, and cancellable by the client.
#pragma once

#include <chrono>
#include <string_view>

#include "tavrine/mcp/json.h"
#include "tavrine/mcp/results.h"
#include "tavrine/mcp/server.h"

namespace tavrine::mcp {

void startToolCall(Server& server, const RequestID& id, bool hasID, const Json* params);
// Writes the answer of a call and, after a successful edit, the resource
// notifications.
void finishToolCall(Server& server, const RequestID& id, std::string_view name, ToolOutcome outcome);
// "notifications/cancelled": raises the signal of the call with that id.
void cancelRequest(Server& server, const Json* params);
void notifyToolMutation(Server& server, std::string_view name, const Json& value);

// The reading thread joins the threads of calls that have ended.
void joinFinishedToolCalls(Server& server);
void joinAllToolCalls(Server& server);

}  // namespace tavrine::mcp
