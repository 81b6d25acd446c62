// Comparing a transferred file's SHA-256 with the one the server computes (File Hash).
#pragma once

#include "client/cli/CliContext.h"

#include <optional>
#include <string>
#include <vector>

namespace kelvane::cli {

// Whether the server offers feature (Get Features); false with the failure reported when it does
// not or could not be asked.
bool requireFeature(const CliContext& context, const std::string& feature, const std::string& purpose);
// The same with the names the server offers, already asked.
bool requireFeature(const CliContext& context, const std::vector<std::string>& offered,
                    const std::string& feature, const std::string& purpose);
// The feature names the server offers (Get Features); nothing, with the failure reported, when it
// could not be asked.
std::optional<std::vector<std::string>> askFeatures(const CliContext& context);
// Whether feature is among the names offered.
bool offersFeature(const std::vector<std::string>& offered, const std::string& feature);

// Compares the local file with the server's file: EXIT_SUCCEEDED when both digests match,
// otherwise the failure reported.
int verifyTransfer(const CliContext& context, const std::string& local, const std::string& remote);

} // namespace kelvane::cli
