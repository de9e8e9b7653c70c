#include "HostileModel.h"

#include <zlib.h>

#include <vector>

using nlohmann::json;

namespace mirel::testing {

std::string toolPieces(const json& calls) {
    json j = {{"choices", json::array({{{"delta", {{"tool_calls", calls}}}, {"index", 0}}})}};
    return "data: " + j.dump() + "\n\n";
}

json toolPiece(size_t index, const std::string& arguments, bool first) {
    json c = {{"index", index}, {"function", {{"arguments", arguments}}}};
    if (first) {
        c["id"] = "c" + std::to_string(index);
        c["type"] = "function";
        c["function"]["name"] = "read_file";
    }
    return c;
}

void flood(HttpResponder& res, const std::function<std::string(size_t)>& next, size_t limit,
           const HttpHeaders& headers) {
    res.beginChunked(200, headers);
    std::string chunk;
    size_t sent = 0;
    for (size_t i = 0; sent < limit; ++i) {
        std::string p = next(i);
        if (p.empty())
            break;
        chunk += p;
        if (chunk.size() >= 256 * 1024) {
            if (!res.sendChunk(chunk))
                return;
            sent += chunk.size();
            chunk.clear();
        }
    }
    if (res.sendChunk(chunk))
        res.endChunked();
}

std::string gzipRepeated(const std::string& block, size_t times) {
    z_stream zs{};
    deflateInit2(&zs, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY);
    std::string out;
    std::vector<char> buf(1 << 16);
    for (size_t i = 0; i <= times; ++i) {
        const bool last = i == times;
        zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(block.data()));
        zs.avail_in = last ? 0 : static_cast<uInt>(block.size());
        do {
            zs.next_out = reinterpret_cast<Bytef*>(buf.data());
            zs.avail_out = static_cast<uInt>(buf.size());
            deflate(&zs, last ? Z_FINISH : Z_NO_FLUSH);
            out.append(buf.data(), buf.size() - zs.avail_out);
        } while (zs.avail_out == 0);
    }
    deflateEnd(&zs);
    return out;
}

} // namespace mirel::testing
