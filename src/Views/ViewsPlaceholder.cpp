// Keeps the views library non-empty until its first window lands.
namespace tallowpin::views { void linkViews() {} }
