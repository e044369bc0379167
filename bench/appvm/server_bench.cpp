// The runtime's cost per server request and per stream step, in process:
// a hello main that answers a whole Response, and one `Next` of a stream
// whose step emits a short chunk forever.
#include <benchmark/benchmark.h>

#include "appvm/server_request.h"
#include "value/plain.h"

namespace tavrine::appvm {
namespace {

using bytecode::Constant;
using bytecode::Instruction;
using bytecode::Module;
using bytecode::Opcode;

bytecode::Function function(std::string name, uint16_t parameters, uint16_t registers, std::vector<Instruction> code) {
  bytecode::Function f;
  f.Name = std::move(name);
  f.Parameters = parameters;
  f.Registers = registers;
  f.SourcePath = "bench.tvn";
  f.Code = std::move(code);
  return f;
}

// Loads constant k into register r.
Instruction load(uint8_t r, int32_t k) { return {Opcode::LOAD_CONST, r, 0, 0, k}; }

// main: Response{status 200, headers {}, body "hello"}, or with `stream`
// StreamResponse{status 200, headers {}, stream Stream{state 0, next step}}
// where step gives Emit(StreamChunk{body "chunk", state}).
Module serverModule(bool stream) {
  Module m;
  // The code below uses these by position: 0, 6, 8 and 11 are record types, 12 is the variant's
  // type and case joined by a NUL, and the rest are field names and values. Adding an entry
  // anywhere but at the end shifts those numbers.
  m.Constants = {Constant::string("std/server.tvn::Response"),
                 Constant::string("status"),
                 Constant::integer(200),
                 Constant::string("headers"),
                 Constant::string("body"),
                 Constant::string("hello"),
                 Constant::string("std/server.tvn::StreamResponse"),
                 Constant::string("stream"),
                 Constant::string("std/server.tvn::Stream"),
                 Constant::string("state"),
                 Constant::string("next"),
                 Constant::string("std/server.tvn::StreamChunk"),
                 Constant::string(std::string("std/server.tvn::StreamStep") + '\0' + "std/server.tvn::Emit"),
                 Constant::string("chunk"),
                 Constant::integer(0)};
  m.Functions.push_back(function("entry", 0, 1, {{Opcode::RETURN, 0, 0, 0, 0}}));
  // Both kinds of response start with the same two pairs, status in registers 1 and 2 and headers
  // in 3 and 4. The MAKE_DICT takes zero pairs and so gives the empty headers.
  std::vector<Instruction> main = {load(1, 1), load(2, 2), load(3, 3), {Opcode::MAKE_DICT, 4, 0, 0, 0}};
  if (!stream) {
    // The third pair goes to registers 5 and 6, and the record takes 3 pairs from register 1 with
    // type constant 0.
    main.insert(main.end(), {load(5, 4), load(6, 5), {Opcode::MAKE_RECORD, 7, 1, 3, 0}, {Opcode::RETURN, 7, 0, 0, 0}});
  } else {
    // The inner Stream is built first, from the two pairs in registers 8 to 11, and lands in 6.
    // Loading "stream" into 5 then makes 5 and 6 the third pair of the outer record. In the inner
    // MAKE_RECORD the first 8 is a register and the last 8 is the type constant.
    main.insert(main.end(), {load(8, 9), load(9, 14), load(10, 10), {Opcode::LOAD_FUNCTION, 11, 0, 0, 2},
                             {Opcode::MAKE_RECORD, 6, 8, 2, 8}, load(5, 7), {Opcode::MAKE_RECORD, 7, 1, 3, 6},
                             {Opcode::RETURN, 7, 0, 0, 0}});
  }
  m.Functions.push_back(function("main", 1, 12, std::move(main)));
  // The state comes in through register 0 and is moved unchanged into the chunk, so it stays 0 and
  // every step does the same work. Register 5 holds the chunk record and is then overwritten by
  // the Emit that wraps it. This is function 2, the number main loads.
  m.Functions.push_back(function("step", 1, 6,
                                 {load(1, 4), load(2, 13), load(3, 9), {Opcode::MOVE, 4, 0, 0, 0},
                                  {Opcode::MAKE_RECORD, 5, 1, 2, 11}, {Opcode::MAKE_VARIANT, 5, 5, 1, 12},
                                  {Opcode::RETURN, 5, 0, 0, 0}}));
  m.Application = bytecode::Application{"hello", "server", 0, 0, 0, std::nullopt, 1u, {}};
  return m;
}

const std::map<std::string, std::string> kHeaders = {{"accept", "*/*"}, {"user-agent", "bench"}};

void BM_StartServerRequestHello(benchmark::State& state) {
  // Preparation happens once, so the loop times only what each request costs on a prepared server.
  auto server = PrepareServer(std::make_shared<const Module>(serverModule(false)));
  if (!server) return state.SkipWithError(server.error().message.c_str());
  for (auto _ : state) {
    auto response = StartServerRequest(nullptr, {}, **server, "GET", "/", "", kHeaders, "");
    if (!response) return state.SkipWithError(response.error().message.c_str());
    benchmark::DoNotOptimize(response);
  }
}
BENCHMARK(BM_StartServerRequestHello);

void BM_ServerStreamNext(benchmark::State& state) {
  auto server = PrepareServer(std::make_shared<const Module>(serverModule(true)));
  if (!server) return state.SkipWithError(server.error().message.c_str());
  auto response = StartServerRequest(nullptr, {}, **server, "GET", "/", "", kHeaders, "");
  // The first test guards the second: a failed response has no Stream to look at. The message
  // tells the two cases apart.
  if (!response || !response->Stream)
    return state.SkipWithError(response ? "no stream" : response.error().message.c_str());
  // A stream allows 4,096 chunks: start a fresh one when it is spent.
  int64_t taken = 0;
  for (auto _ : state) {
    // The count of taken chunks is compared before the call, so Next is not asked for a chunk
    // beyond the limit. The new request runs with the timer paused, so it is not charged to the
    // steps.
    if (taken == kStreamChunkLimit) {
      state.PauseTiming();
      response = StartServerRequest(nullptr, {}, **server, "GET", "/", "", kHeaders, "");
      taken = 0;
      state.ResumeTiming();
    }
    auto step = response->Stream->Next();
    if (!step) return state.SkipWithError(step.error().message.c_str());
    // Counts only steps that succeeded and starts again from 0 with each new stream.
    ++taken;
    benchmark::DoNotOptimize(step);
  }
}
BENCHMARK(BM_ServerStreamNext);

}  // namespace
}  // namespace tavrine::appvm
