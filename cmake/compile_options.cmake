# Warnings, code generation and sanitizer flags shared by every target.

# x86-64-v2 (SSE4.2) gives single-instruction rounding and still runs on any x64 machine
# a producer is likely to own.
set(TRVL_ARCH_FLAGS -march=x86-64-v2 -mtune=generic)

function(trvl_add_sanitizers target)
    if(TRVL_SANITIZE)
        target_compile_options(${target} PRIVATE -fsanitize=address,undefined -fno-sanitize-recover=undefined
            -fno-omit-frame-pointer)
        target_link_options(${target} PRIVATE -fsanitize=address,undefined)
    endif()
    if(TRVL_TSAN)
        target_compile_options(${target} PRIVATE -fsanitize=thread -fno-omit-frame-pointer -g)
        target_link_options(${target} PRIVATE -fsanitize=thread)
    endif()
endfunction()

function(trvl_set_options target)
    target_compile_options(${target} PRIVATE
        -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion
        -Wnon-virtual-dtor -Wold-style-cast -Wcast-align -Wnull-dereference
        $<$<COMPILE_LANGUAGE:CXX>:-Woverloaded-virtual>
        ${TRVL_ARCH_FLAGS}
        # Exact arithmetic: no contraction into fused multiply-adds, no fast-math reordering.
        -ffp-contract=off -fno-math-errno)
    set_target_properties(${target} PROPERTIES
        CXX_VISIBILITY_PRESET hidden C_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
    trvl_add_sanitizers(${target})
endfunction()

# Test and tool code: warnings on, but the stricter casts rules of the product are relaxed.
function(trvl_set_tool_options target)
    target_compile_options(${target} PRIVATE -Wall -Wextra ${TRVL_ARCH_FLAGS} -ffp-contract=off)
    trvl_add_sanitizers(${target})
    if(WIN32)
        target_link_options(${target} PRIVATE -static)
    endif()
endfunction()
