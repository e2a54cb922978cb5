/*
 * Checks that transfer_error turns a libcurl result code, plus the stage the transfer had reached,
 * into an error kind and a message naming the URL. The same code can map to different kinds by
 * stage: CURLE_OUT_OF_MEMORY while sending is a request error, but while answering it is a body
 * error.
 */
#include "shell/net/transfer_error.hpp"

#include <gtest/gtest.h>

#include <string>

namespace kvshell {
namespace {

TEST(TransferError, NamesTheRequestByHowFarItGot) {
    const std::string url = "https://updates.example/latest.json";
    struct Case {
        CURLcode code;
        TransferStage stage;
        HttpErrorKind kind;
        std::string text;
    };
    const Case cases[] = {
        // A response header past libcurl's limit: the request was sent.
        {CURLE_OUT_OF_MEMORY, TransferStage::sending, HttpErrorKind::request, "error sending request"},
        {CURLE_RECV_ERROR, TransferStage::sending, HttpErrorKind::request, "error sending request"},
        {CURLE_FAILED_INIT, TransferStage::sending, HttpErrorKind::request, "error sending request"},
        {CURLE_COULDNT_CONNECT, TransferStage::sending, HttpErrorKind::request, "error sending request"},
        {CURLE_PEER_FAILED_VERIFICATION, TransferStage::sending, HttpErrorKind::request,
         "error sending request"},
        {CURLE_WRITE_ERROR, TransferStage::sending, HttpErrorKind::request, "error sending request"},
        {CURLE_OUT_OF_MEMORY, TransferStage::answering, HttpErrorKind::body,
         "request or response body error"},
        {CURLE_PARTIAL_FILE, TransferStage::answering, HttpErrorKind::body, "request or response body error"},
        {CURLE_TOO_MANY_REDIRECTS, TransferStage::answering, HttpErrorKind::redirect,
         "error following redirect"},
        {CURLE_URL_MALFORMAT, TransferStage::sending, HttpErrorKind::builder, "builder error"},
        {CURLE_UNSUPPORTED_PROTOCOL, TransferStage::sending, HttpErrorKind::builder, "builder error"},
    };
    for (const auto& [code, stage, kind, text] : cases) {
        // Several rows expect the same kind and text, so libcurl's own wording for the code labels
        // whichever row fails.
        SCOPED_TRACE(curl_easy_strerror(code));
        const auto error = transfer_error(code, stage, url);
        EXPECT_EQ(error.kind, kind);
        EXPECT_EQ(error.message, text + " for url (" + url + ")");
    }
}

}  // namespace
}  // namespace kvshell
