#include "Intelligence/ClassificationStage.h"

namespace tallowpin::ClassificationStage {

Values of(const Bookmark& post)
{
    return Values{post.categoryId, post.aiConfidence, post.categorySource, post.decidedBy, post.tags, post.summary};
}

// STAND-IN: no classification yet; the post's filing, tags and summary go to the final write unchanged.
Values keepCurrent(const Input& input)
{
    return of(input.post);
}

} // namespace tallowpin::ClassificationStage
