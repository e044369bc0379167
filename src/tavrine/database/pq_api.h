// libpq's functions, loaded on first use: starting the command does not map
// libpq and the Kerberos, LDAP and TLS libraries it needs. The header gives
// only the types; nothing links against libpq.
#pragma once

#include <libpq-fe.h>

#include "support/error.h"

namespace tavrine::database {

#define TAVRINE_PQ_FUNCTIONS(X)                                                                                 \
  X(PQcancel) X(PQclear) X(PQcmdStatus) X(PQcmdTuples) X(PQconnectPoll) X(PQconnectStartParams)                 \
  X(PQconninfoFree) X(PQconninfoParse) X(PQconsumeInput) X(PQerrorMessage) X(PQfinish) X(PQflush) X(PQfname)    \
  X(PQfreeCancel) X(PQfreemem) X(PQftype) X(PQgetCancel) X(PQgetResult) X(PQgetisnull) X(PQgetlength)           \
  X(PQgetvalue) X(PQisBusy) X(PQnfields) X(PQresultErrorField) X(PQresultErrorMessage) X(PQresultStatus)        \
  X(PQsendPrepare) X(PQsendQuery) X(PQsendQueryParams) X(PQsendQueryPrepared) X(PQsetNoticeProcessor)           \
  X(PQsetSingleRowMode) X(PQsetnonblocking) X(PQsocket) X(PQstatus) X(PQtransactionStatus) X(PQunescapeBytea)

struct PqApi {
#define TAVRINE_PQ_MEMBER(name) decltype(&::name) name = nullptr;
  TAVRINE_PQ_FUNCTIONS(TAVRINE_PQ_MEMBER)
#undef TAVRINE_PQ_MEMBER
};

// The functions from `soname`; the error names the library and what is
// missing ("load libpq: …").
Result<PqApi> loadPq(const char* soname);

// libpq, loaded once. Every way to a connection checks pqReady() first, so
// pq() is only called once the library is there.
Result<void> pqReady();
const PqApi& pq();

}  // namespace tavrine::database
