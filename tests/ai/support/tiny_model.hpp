#pragma once

#include <filesystem>
#include <optional>

namespace kelvo::test {

// Writes a tiny llama model (one layer, 16-wide embeddings, a byte-level
// SentencePiece vocabulary of 259 tokens, about 40 KB) to a GGUF file.
//
// Without `always_byte` the weights are random (from a fixed seed). With it,
// the model is built so that greedy decoding, and sampling at any moderate
// temperature, emits that byte after every prompt: the attention and
// feed-forward weights are zero, every embedding is the same vector, and only
// the output row of that byte's token is non-zero.
void write_tiny_llama_model(const std::filesystem::path& path,
                            std::optional<unsigned char> always_byte = std::nullopt);

}  // namespace kelvo::test
