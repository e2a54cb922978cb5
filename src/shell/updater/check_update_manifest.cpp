/*
 * Asks the updater's endpoints one by one for a release manifest. ask_endpoint builds the request
 * URL, fetches a body of bounded size, and sorts the answer into Accepted, TryNext or Finished.
 * check_update_manifest stops at the first Finished or Accepted outcome and hands an accepted
 * manifest to choose_update. When every endpoint says to try the next, the last remembered error
 * text becomes the failure, or a generic text when none was remembered.
 */
#include "shell/updater/check_update_manifest.hpp"

#include <cstdint>
#include <variant>

#include "shell/log_targets.hpp"
#include "shell/net/http_client.hpp"
#include "support/log.hpp"

namespace kvshell {
namespace {

// An HTTP 204 answer means the endpoint offers no update.
constexpr long no_content = 204;

// Real manifests are a few KB; anything this long is no manifest.
constexpr std::uint64_t manifest_body_limit = std::uint64_t{2} << 20;

// What one endpoint gave: an accepted manifest, a reason to go on with the
// next one (remembered or not), or an answer that ends the whole check.
struct Accepted {
    UpdateManifest manifest;
    nlohmann::json raw;
};
struct TryNext {
    std::optional<std::string> remembered;
};
struct Finished {
    UpdateManifestCheck result;
};
using EndpointOutcome = std::variant<Accepted, TryNext, Finished>;

Async<EndpointOutcome> ask_endpoint(const Updater& updater, std::string endpoint) {
    auto url = kvshell::updater_request_url(endpoint, updater.endpoint_values());
    if (!url) {
        // A URL that cannot be built ends the whole check instead of moving on to the next
        // endpoint.
        co_return Finished{kvshell::fail(url.error())};
    }
    KV_UPDATER_LOG(debug, "checking for updates {}", *url);
    std::string body;
    // Only an answer that may hold a manifest has its body read.
    const auto wants_body = [](const kvshell::HttpResponseHead& head) {
        // A 204 body is left unread, since it carries nothing to parse.
        return successful_status(head.status) && head.status != no_content;
    };
    auto head = co_await updater.http.with_body_limit(manifest_body_limit)
                    .get(*url, with_default_accept(updater.headers, "application/json"), wants_body,
                         [&body](std::string_view chunk) {
                             body.append(chunk);
                             return true;
                         });
    if (!head && head.error().kind == kvshell::HttpErrorKind::body) {
        // The endpoint answered but its body could not be read: that ends the check.
        co_return Finished{kvshell::fail(head.error().message)};
    }
    if (!head) {
        KV_UPDATER_LOG(error, "failed to check for updates: {}", head.error().message);
        // The transport error's message is remembered as the candidate failure text.
        co_return TryNext{head.error().message};
    }
    if (!successful_status(head->status)) {
        KV_UPDATER_LOG(error, "update endpoint did not respond with a successful status code");
        // A status that is not successful carries no text, so an error remembered earlier stays.
        co_return TryNext{};
    }
    if (head->status == no_content) {
        KV_UPDATER_LOG(debug, "update endpoint returned 204 No Content");
        // No content is a definite answer of no update, and later endpoints are not asked.
        co_return Finished{std::nullopt};
    }
    auto value = kvshell::decode_json_body(body);
    if (!value) {
        // Invalid JSON ends the check; only valid JSON that is not a manifest moves on to the next
        // endpoint.
        co_return Finished{kvshell::fail(value.error().message)};
    }
    KV_UPDATER_LOG(debug, "update response: {}", value->dump());
    auto manifest = read_update_manifest(*value);
    if (!manifest) {
        KV_UPDATER_LOG(error, "failed to deserialize update response: {}", manifest.error());
        co_return TryNext{manifest.error()};
    }
    KV_UPDATER_LOG(debug, "parsed release response {}", describe(*manifest));
    // The parsed JSON travels along so that it can become the raw manifest.
    co_return Accepted{std::move(*manifest), std::move(*value)};
}

}  // namespace

Async<UpdateManifestCheck> check_update_manifest(Updater updater) {
    std::optional<std::string> remembered;
    for (const auto& endpoint : updater.endpoints) {
        // Endpoints are asked strictly in order, each only after the previous one has answered.
        auto outcome = co_await ask_endpoint(updater, endpoint);
        if (auto* finished = std::get_if<Finished>(&outcome)) {
            co_return std::move(finished->result);
        }
        if (auto* accepted = std::get_if<Accepted>(&outcome)) {
            co_return choose_update(updater, std::move(accepted->manifest), std::move(accepted->raw));
        }
        // Only outcomes that carry text replace what is remembered, so the latest such text wins:
        // a transport error at the first endpoint followed by a 500 at the second fails with the
        // transport error's text.
        if (auto& next = std::get<TryNext>(outcome); next.remembered) {
            remembered = std::move(next.remembered);
        }
    }
    if (remembered) {
        co_return kvshell::fail(std::move(*remembered));
    }
    // Reached when there are no endpoints, or when no failure along the way carried any text.
    co_return kvshell::fail("Could not fetch a valid release JSON from the remote");
}

}  // namespace kvshell
