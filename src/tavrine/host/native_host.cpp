#include "tavrine/host/native_host.h"

#include "tavrine/database/native_database.h"
#include "tavrine/host/llm_config.h"
#include "value/registers.h"

namespace tavrine::host {

NativeHost newNativeHost(std::string root, std::vector<std::string> arguments, const SourceMap* sources,
                         HostOptions options) {
  // libcurl and libpq (and the TLS, Kerberos and LDAP libraries they pull
  // in) are opened by the first http. or db. task, not here: most runs use
  // neither, and loading them is most of a small run's start-up.
  auto settings = std::make_shared<HostSettings>();
  settings->fileRoot = std::move(root);
  settings->arguments = std::move(arguments);
  settings->environment = std::move(options.environment);
  settings->compileApplication = std::move(options.compileApplication);
  settings->executablePath = std::move(options.executablePath);
  settings->processTimeLimit = options.processTimeLimit;
  settings->adapterTimeLimit = options.adapterTimeLimit;
  settings->http = options.http;
  settings->sealedFiles = std::move(options.sealedFiles);
  readLLMConfiguration(*settings, options.loadPiConfig);

  NativeHost host;
  host.workspace_ = std::make_shared<nativeWorkspace>(sources);
  host.database_ = std::make_shared<database::NativeDatabase>(settings->environment.Trimmed("TAVRINE_DATABASE_URL"));
  host.settings_ = std::move(settings);
  return host;
}

Result<void> NativeHost::Close() { return database_->Close(); }

}  // namespace tavrine::host
