/*
 * Maps a script to a newly made embedding owned by the caller; an unlisted value gives null.
 */
#include "Platform/ContextualEmbedding.h"

#include "Platform/HashedContextualEmbedding.h"

namespace tallowpin {

std::unique_ptr<ContextualEmbedding> ContextualEmbedding::forScript(Script script)
{
    switch (script) {
    case Script::latin:
        return std::make_unique<HashedContextualEmbedding>();
    }
    return nullptr;
}

}   // namespace tallowpin
