" Korvo programs: files ending in .korvo.
autocmd BufRead,BufNewFile *.korvo setfiletype korvo
