// A module without the factory function: a bundle without principal class.
extern "C" __attribute__((visibility("default"))) int orvane_something_else()
{
    return 42;
}
