def merge_sort(v):
    if len(v) <= 1:
        return v
    mid = len(v) // 2
    left, right = merge_sort(v[:mid]), merge_sort(v[mid:])
    out, i, j = [], 0, 0
    while i < len(left) and j < len(right):
        if right[j] < left[i]:
            out.append(right[j]); j += 1
        else:
            out.append(left[i]); i += 1
    out.extend(left[i:])
    out.extend(right[j:])
    return out
v, seed = [], 7
for _ in range(4000):
    v.append(seed % 100000)
    seed = (seed * 1103515245 + 12345) % 2147483648
s = merge_sort(v)
print(s[0] + s[1999] + s[3999])
